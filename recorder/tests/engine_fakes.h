// Stand-ins for the engine's ports where a test is about the engine's decisions:
// a device that takes queued events and "records" by writing a small WAV file, a
// channel-state server fed by the test, an in-memory call log, chosen free space.
#pragma once

#include "config/operation_log.h"
#include "engine/engine_ports.h"

#include <QFile>
#include <QFileInfo>

#include <deque>
#include <map>
#include <tuple>
#include <vector>

namespace ls::testing {

// Tests set the public fields to choose answers and read the recording fields afterwards. Each
// engine call is appended to started, terminated or boardParams, so a test can compare sizes taken
// before and after a tick.
class FakeDevice : public DevicePort {
public:
    int channels = 8;
    int boards = 1;
    std::vector<int> boardChans{8};
    int initResult = 0;
    int recordResult = 0;
    // Queued device events, served oldest first by takeEvent; push appends to the back.
    std::deque<DeviceEvent> events;
    std::map<int, QString> callerIds;             // by handle
    std::map<int, QString> verify;                // by kind
    std::vector<std::pair<int, QString>> started; // handle, path
    std::vector<int> terminated;
    std::vector<std::tuple<int, int, int>> boardParams; // board, id, value
    bool released = false;

    void push(int code, int channel, int p1 = 0, int p2 = 0)
    {
        events.push_back(DeviceEvent{code, channel, p1, p2});
    }

    int setConfigFile(const QString &) override { return 0; }
    int init() override { return initResult; }
    int release() override
    {
        released = true;
        return 0;
    }
    int channelCount() override { return channels; }
    int boardCount() override { return boards; }
    // The handle is the channel number itself, so an end event that recordStop queues under a
    // handle lands on that same channel.
    int open(int channel) override { return channel; }
    int channelType(int, int *type) override
    {
        *type = 3;
        return 0;
    }
    int boardText(int board, int id, QString *out) override
    {
        *out = id == 14 ? QStringLiteral("127.0.0.%1").arg(board + 1) : QStringLiteral("10.0.0.9");
        return 0;
    }
    int boardInt(int board, int id, int *out) override
    {
        *out = id == 15 ? boardChans.at(static_cast<size_t>(board)) : 4242;
        return 0;
    }
    int boardSerial(int board, QString *out) override
    {
        *out = QStringLiteral("SN%1").arg(board);
        return 0;
    }
    int takeEvent(DeviceEvent *event) override
    {
        // An empty queue answers -1 and leaves *event untouched.
        if (events.empty())
            return -1;
        *event = events.front();
        events.pop_front();
        return 0;
    }
    int recordFile(int handle, const QString &path, int) override
    {
        // A nonzero recordResult fails every start with that code, before any file is made or
        // anything is added to started.
        if (recordResult != 0)
            return recordResult;
        QFile f(path);
        // NewOnly refuses a path that already exists or whose folder is missing, so such a start
        // returns -5 and nothing is added to started. A new file holds only four bytes.
        if (!f.open(QIODevice::NewOnly))
            return -5;
        f.write("RIFF");
        // Appended only once the file exists. Tests count recordings by started.size() and take
        // the latest path from back().second.
        started.emplace_back(handle, path);
        return 0;
    }
    int recordTerminate(int handle) override
    {
        // Unlike recordStop, this queues no end event.
        terminated.push_back(handle);
        return 0;
    }
    // As the library: the file is closed and its end event queued, at once or,
    // with `holdRecordEnds`, when the test calls endHeldRecordings().
    int recordStop(int handle) override
    {
        terminated.push_back(handle);
        if (holdRecordEnds)
            heldEnds.push_back(handle);
        else
            push(101, handle);
        return 0;
    }
    void endHeldRecordings()
    {
        // End events are queued in the order the stops came. Clearing afterwards means a second
        // call queues nothing.
        for (int handle : heldEnds)
            push(101, handle);
        heldEnds.clear();
    }
    bool holdRecordEnds = false;
    std::vector<int> heldEnds;
    int setBoardParam(int board, int id, int value) override
    {
        boardParams.emplace_back(board, id, value);
        return 0;
    }
    int verifyInfo(int, int kind, QString *out) override
    {
        *out = verify[kind];
        return 0;
    }
    int callerId(int handle, QString *out) override
    {
        *out = callerIds[handle];
        return 0;
    }
    int connectionRequest(QString *serial, QString *address, int *port) override
    {
        *serial = QStringLiteral("X1");
        *address = QStringLiteral("10.1.1.1");
        *port = 6000;
        return 0;
    }
    int sendClientMessage(int, int, const QByteArray &) override { return 0; }
};

class FakeClients : public ClientServerPort {
public:
    // Filled by the test and drained oldest first by takeEvent and takeMessage, which answer -1
    // when empty.
    std::deque<ClientEvent> events;
    std::deque<ClientMessage> messages;
    bool running = false;

    int init() override { return 0; }
    int release() override { return 0; }
    int setChannelCount(int) override { return 0; }
    int setAuthCode(int, const QString &) override { return 0; }
    int start(const QString &, int) override
    {
        running = true;
        return 0;
    }
    int stop(bool) override
    {
        running = false;
        return 0;
    }
    int takeEvent(ClientEvent *event) override
    {
        if (events.empty())
            return -1;
        *event = events.front();
        events.pop_front();
        return 0;
    }
    int takeMessage(ClientMessage *message) override
    {
        if (messages.empty())
            return -1;
        *message = messages.front();
        messages.pop_front();
        return 0;
    }
    int clientInfo(int, QString *address, int *port) override
    {
        *address = QStringLiteral("127.0.0.1");
        *port = 5555;
        return 0;
    }
    int setChannelState(int channel, int s1, int s2) override
    {
        states.emplace_back(channel, s1, s2);
        return 0;
    }
    // One entry per setChannelState call, as channel and the two state values, in call order.
    std::vector<std::tuple<int, int, int>> states;
};

class FakeCallLog : public CallLogPort {
public:
    std::vector<ACallLogInfo> records;
    bool refuse = false;
    int filesToDelete = 0;
    int deleteRuns = 0;

    bool insert(const ACallLogInfo &record) override
    {
        // With refuse set, insert fails and the record is not kept.
        if (refuse)
            return false;
        records.push_back(record);
        return true;
    }
    int deleteOldest(int count, int *deleted) override
    {
        // It never deletes anything: it counts the run, reports all `count` as deleted (20 asked
        // gives 20), and returns filesToDelete whatever was asked.
        ++deleteRuns;
        *deleted = count;
        return filesToDelete;
    }
};

class FakeDisk : public DiskSpacePort {
public:
    std::map<QString, int64_t> freeByFolder;
    // Free space given for any folder missing from freeByFolder.
    int64_t defaultFree = 100000;
    // A folder not listed is ready when it is there.
    std::map<QString, FolderState> stateByFolder;
    FolderState folderState(const QString &folder) override
    {
        const auto it = stateByFolder.find(folder);
        if (it != stateByFolder.end())
            return it->second;
        return QFileInfo(folder).isDir() ? FolderState::Ready : FolderState::Missing;
    }
    std::optional<int64_t> freeMegabytes(const QString &folder) override
    {
        const auto it = freeByFolder.find(folder);
        if (it == freeByFolder.end())
            return defaultFree;
        // A negative entry stands for a failed measurement: -1 gives nullopt rather than a figure.
        if (it->second < 0)
            return std::nullopt;
        return it->second;
    }
};

class CountingAlerts : public AlertPort {
public:
    int beeps = 0;
    void lowSpaceBeep() override { ++beeps; }
};

// Keeps every operation-log line written while it lives.
class LogCapture : public LogSink {
public:
    // Registering in the constructor and removing in the destructor ties the capture to this
    // object's lifetime.
    LogCapture() { operationLog().addSink(this); }
    ~LogCapture() override { operationLog().removeSink(this); }
    void logWritten(const ALogInfo &entry) override { lines.push_back(entry); }
    bool contains(const QString &text, int level = 0) const
    {
        for (const ALogInfo &l : lines) {
            // A level of 0 matches lines at every level. Otherwise the entry's Level, read as a
            // number, must equal `level`.
            if (l.Message.contains(text) && (level == 0 || l.Level.toInt() == level))
                return true;
        }
        return false;
    }
    std::vector<ALogInfo> lines;
};

} // namespace ls::testing
