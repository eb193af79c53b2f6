// The engine's contacts with everything outside it, each a small interface so the
// engine runs against the real libraries in the program and in end-to-end tests,
// and against fakes where a unit test is about the engine's own decisions:
// the device library, the channel-state server, the call log store, the free
// space of the recording file systems, and the low-space and alarm signals.
#pragma once

#include "engine/channel_tables.h"
#include "store/call_log_record.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace ls {

// One device event: code, channel (board index for board events), two values.
struct DeviceEvent {
    int code = 0;
    int channel = 0;
    int param1 = 0;
    int param2 = 0;
};

// The device library's calls the engine makes; results as the library gives them.
// The table set-up's calls (open, channel type, board parameters and serial)
// come from TableDevicePort.
class DevicePort : public TableDevicePort {
public:
    virtual int setConfigFile(const QString &path) = 0;
    virtual int init() = 0;
    virtual int release() = 0;
    virtual int channelCount() = 0;
    virtual int boardCount() = 0;

    virtual int takeEvent(DeviceEvent *event) = 0;
    virtual int recordFile(int handle, const QString &path, int formatWord) = 0;
    // Stops the recording and returns once its file is closed.
    virtual int recordTerminate(int handle) = 0;
    // Asks the recording to stop and returns at once; the library's record-end
    // event follows once the file is closed.
    virtual int recordStop(int handle) = 0;

    virtual int setBoardParam(int board, int id, int value) = 0;
    virtual int verifyInfo(int channel, int kind, QString *out) = 0;
    virtual int callerId(int handle, QString *out) = 0;
    virtual int connectionRequest(QString *serial, QString *address, int *port) = 0;
    virtual int sendClientMessage(int channel, int code, const QByteArray &data) = 0;
};

struct ClientEvent {
    int type = 0; // 1 login, 2 logout, 3 message
    int channel = 0;
    int param = 0;
};

struct ClientMessage {
    int channel = 0;
    QByteArray payload; // 256 bytes
    int length = 0;
};

// The channel-state server's calls the engine makes.
class ClientServerPort {
public:
    virtual ~ClientServerPort() = default;
    virtual int init() = 0;
    virtual int release() = 0;
    virtual int setChannelCount(int count) = 0;
    virtual int setAuthCode(int channel, const QString &code) = 0;
    virtual int start(const QString &address, int port) = 0;
    virtual int stop(bool wait) = 0;
    virtual int takeEvent(ClientEvent *event) = 0;
    virtual int takeMessage(ClientMessage *message) = 0;
    virtual int clientInfo(int channel, QString *address, int *port) = 0;
    // The two state values the server broadcasts to the channel's client (the
    // channel view pushes each line's recording state).
    virtual int setChannelState(int channel, int state1, int state2) = 0;
};

// The call log store as the engine uses it.
class CallLogPort {
public:
    virtual ~CallLogPort() = default;
    // Stores a record. False when the database refused it; the store then keeps
    // it durably and stores it later, so the record is not lost either way.
    virtual bool insert(const ACallLogInfo &record) = 0;
    // Stores a record and then calls `done` with insert's result; a port may do
    // both later on another thread (`done` must then be safe there).
    virtual void insertThen(const ACallLogInfo &record, std::function<void(bool)> done)
    {
        done(insert(record));
    }
    // Returns once every record handed over so far has been stored or refused.
    virtual void flush() {}
    // Stores the records the database refused earlier if it takes them now, so
    // they do not wait for the next call; a port may do it on another thread.
    virtual void retryPending() {}
    // Whether the call log holds this record already (same file, sequence number,
    // start and line): a record recovered after a crash may have gone in just
    // before the process died.
    virtual bool contains(const ACallLogInfo &) { return false; }
    // Deletes the `count` oldest unlocked records and their files. When none of
    // them had a file to delete, goes on to the oldest unlocked record whose file
    // it can delete and deletes it with the records before it (which have none),
    // so a run frees space while any unlocked recording is left. Returns the
    // files deleted and sets `records` to the records deleted.
    virtual int deleteOldest(int count, int *records) = 0;
};

enum class FolderState {
    Ready,
    Missing,        // not there, or not a folder
    DiskNotMounted, // the disk meant to be mounted at or above it is not
};

// The recording file systems. The recorder never creates a recording folder: a
// folder on a disk that is not mounted would otherwise put the recordings on the
// disk below it.
class DiskSpacePort {
public:
    virtual ~DiskSpacePort() = default;
    // Free megabytes of the file system that holds an existing folder; nothing
    // when the folder is not there or the file system cannot be asked.
    virtual std::optional<int64_t> freeMegabytes(const QString &folder) = 0;
    virtual FolderState folderState(const QString &folder) = 0;
};

// Signals the engine raises for whoever shows or sends them (the windows beep,
// the alarm mailer mails).
class AlertPort {
public:
    virtual ~AlertPort() = default;
    virtual void lowSpaceBeep() {}
};

} // namespace ls
