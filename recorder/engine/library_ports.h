// The engine's ports on the real components: the device library (vbx_*), the
// channel-state server (chanpub_*), the call log store and the file systems'
// free space.
#pragma once

#include "engine/engine_ports.h"

#include <QSet>

#include <memory>

namespace ls {

class CallLogStore;
class DbConnection;

class VbxDevicePort : public DevicePort {
public:
    int setConfigFile(const QString &path) override;
    int init() override;
    int release() override;
    int channelCount() override;
    int boardCount() override;
    int open(int channel) override;
    int channelType(int handle, int *type) override;
    int takeEvent(DeviceEvent *event) override;
    int recordFile(int handle, const QString &path, int formatWord) override;
    int recordTerminate(int handle) override;
    int recordStop(int handle) override;
    int boardText(int board, int id, QString *out) override;
    int boardInt(int board, int id, int *out) override;
    int boardSerial(int board, QString *out) override;
    int setBoardParam(int board, int id, int value) override;
    int verifyInfo(int channel, int kind, QString *out) override;
    int callerId(int handle, QString *out) override;
    int connectionRequest(QString *serial, QString *address, int *port) override;
    int sendClientMessage(int channel, int code, const QByteArray &data) override;
};

class ChanpubClientPort : public ClientServerPort {
public:
    int init() override;
    int release() override;
    int setChannelCount(int count) override;
    // Access codes go to the server in GB18030, the desktop clients' encoding.
    int setAuthCode(int channel, const QString &code) override;
    int start(const QString &address, int port) override;
    int stop(bool wait) override;
    int takeEvent(ClientEvent *event) override;
    int takeMessage(ClientMessage *message) override;
    int clientInfo(int channel, QString *address, int *port) override;
    int setChannelState(int channel, int state1, int state2) override;
};

class StoreCallLogPort : public CallLogPort {
public:
    explicit StoreCallLogPort(CallLogStore &store);
    ~StoreCallLogPort() override;
    bool insert(const ACallLogInfo &record) override;
    int deleteOldest(int count, int *records) override;
    bool contains(const ACallLogInfo &record) override;
    void retryPending() override;

private:
    CallLogStore &store_;
    // Held open, never used: while one connection stays open SQLite does not
    // checkpoint and remove the write-ahead log each time an insert's own
    // connection closes, which cost every call record several extra disk syncs.
    std::unique_ptr<DbConnection> keepOpen_;
};

// statvfs on the folder; free MB = available blocks x fragment size / 1 MiB.
//
// A folder's disk is missing when a mount point at or above the folder, below
// the file system the folder is on now, is not mounted (per the process's mount
// list): one the system's mount table names, or one seen holding the folder
// earlier. The folder is then only the empty mount point, or a folder made on
// the disk below it.
class StatvfsDiskSpace : public DiskSpacePort {
public:
    explicit StatvfsDiskSpace(QString mountTable = QStringLiteral("/etc/fstab"),
                              QString mountList = QStringLiteral("/proc/self/mountinfo"));
    std::optional<int64_t> freeMegabytes(const QString &folder) override;
    FolderState folderState(const QString &folder) override;

private:
    QString mountTable_;
    QString mountList_;
    QSet<QString> seenMountPoints_;
};

} // namespace ls
