// The channel view's lists: the cells of every line state and start mode, the
// refresh that writes only changed cells, the box captions and hints, and the
// view's commands on an engine whose device is a stand-in.
#include "clock.h"
#include "config/language_table.h"
#include "config/system_settings.h"
#include "engine/recording_engine.h"
#include "engine_fakes.h"
#include "monitor/board_list_model.h"
#include "monitor/channel_controller.h"
#include "monitor/channel_view_model.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ls;

namespace {

// The "now" passed to every build and refresh, at 10:00:30. The manual clock installed in
// initTestCase starts here too.
const DateTime kNow = encodeDateTime({2026, 3, 2, 10, 0, 30, 0});

// Listening in, board and server calls the view makes, recorded.
class RecordingMonitorPort : public MonitorPort {
public:
    // Value that monitorStart returns. A negative value makes the controller treat listening in as
    // refused.
    int monitorResult = 0;
    // Returned only by setBoardParam calls with id kBoxParamWeb; every other id gets 0.
    int webResult = 0;
    std::map<int, int> onboardModes; // channel -> value; missing: the call fails
    // Each setBoardParam call is appended in order as (board, id, value), so a test can check the
    // first and second call by index.
    std::vector<std::tuple<int, int, int>> boardParams;
    int monitorStart(int) override { return monitorResult; }
    int monitorStop() override { return 0; }
    int setBoardParam(int board, int id, int value) override
    {
        boardParams.emplace_back(board, id, value);
        return id == kBoxParamWeb ? webResult : 0;
    }
    // The parameter id is ignored. A channel missing from onboardModes gets -2, and *value is left
    // untouched.
    int channelParam(int channel, int, int *value) override
    {
        const auto it = onboardModes.find(channel);
        if (it == onboardModes.end())
            return -2;
        *value = it->second;
        return 0;
    }
};

// Two boxes of 2 lines, opened, online.
std::unique_ptr<ChannelTables> smallTables()
{
    // Board b holds channels 2b and 2b+1 at address 192.168.1.(10+b). For example, channel 3 is on
    // board 1, at 192.168.1.11.
    auto t = std::make_unique<ChannelTables>();
    t->boardCount = 2;
    t->chanCount = 4;
    for (int b = 0; b < 2; ++b) {
        ABoardInfo &board = t->boards[static_cast<size_t>(b)];
        board.Address = QStringLiteral("192.168.1.%1").arg(10 + b);
        board.ChanCount = 2;
        board.FirstChan = 2 * b;
        board.Connected = true;
    }
    for (int n = 0; n < 4; ++n) {
        AChanInfo &c = t->chans[static_cast<size_t>(n)];
        c.Opened = true;
        c.BoardIndex = n / 2;
        c.BoardAddr = t->boards[static_cast<size_t>(n / 2)].Address;
        c.BoardOnline = true;
        c.HookState = kOnHook;
        c.DisplayName = QStringLiteral("通道%1").arg(n + 1);
    }
    return t;
}

} // namespace

class ChannelViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The built-in language keeps the expected Chinese captions true, whatever file an earlier
    // test loaded. setClock sends the code's time reads to clock_.
    void initTestCase()
    {
        RestoreLanguageDefaults();
        setClock(&clock_);
    }
    // Detached so nothing reads clock_ after the test object is gone.
    void cleanupTestCase() { setClock(nullptr); }

    void cellsOfLineStates_data();
    void cellsOfLineStates();
    void pausedBoxAndAttachedClient();
    void refreshWritesOnlyChangedCells();
    void boxCaptionsAndHints();
    void commandsOnTheEngine();

private:
    ManualClock clock_{kNow};
};

// Each row has nine inputs for channel 1, then the expected picture number, length, recording
// state and start mode. Start modes, as the rows show: 0 压控, 1 键控, 2 声控, 3 手动, 4 声控和远程控制.
void ChannelViewTest::cellsOfLineStates_data()
{
    QTest::addColumn<bool>("onBoard");
    QTest::addColumn<int>("hook");
    QTest::addColumn<int>("rec");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<bool>("recordEnable");
    QTest::addColumn<int>("onboardRec");
    QTest::addColumn<int>("onboardMode");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("recState");
    QTest::addColumn<QString>("startMode");

    const QString free = QStringLiteral("空闲"), rec = QStringLiteral("录音中");
    // Off-hook since 10:00:00, recording since 10:00:20; now 10:00:30.
    QTest::newRow("on-hook voltage") << false << kOnHook << kRecIdle << 0 << true << false << true
                                     << 0 << 0 << 0 << QString() << free << QStringLiteral("压控");
    QTest::newRow("ringing key") << false << kOnHook << kRecIdle << 1 << true << true << true << 0
                                 << 0 << 3 << QString() << free << QStringLiteral("键控");
    // The length counts from off-hook: 10:00:30 − 10:00:00 = 00:00:30.
    QTest::newRow("off-hook voltage recording")
        << false << kOffHook << kRecRecording << 0 << true << false << true << 0 << 0 << 1
        << QStringLiteral("00:00:30") << rec << QStringLiteral("压控");
    QTest::newRow("answered incoming manual")
        << false << kOffHook << kRecIdle << 3 << true << true << true << 0 << 0 << 4
        << QStringLiteral("00:00:30") << free << QStringLiteral("手动");
    // A manual recording counts from the recording start instead: 10:00:30 − 10:00:20 = 00:00:10.
    QTest::newRow("manual recording counts from its start")
        << false << kOffHook << kRecRecording << 3 << true << false << true << 0 << 0 << 1
        << QStringLiteral("00:00:10") << rec << QStringLiteral("手动");
    // With RecordEnable false the state reads 禁止 instead of 空闲, and the length stays empty because
    // the line isn't off-hook.
    QTest::newRow("disconnected, recording forbidden")
        << false << kLineDisconnected << kRecIdle << 0 << true << false << false << 0 << 0 << 2
        << QString() << QStringLiteral("禁止") << QStringLiteral("压控");
    QTest::newRow("voice idle") << false << kOnHook << kRecIdle << 2 << true << false << true << 0
                                << 0 << 5 << QString() << free << QStringLiteral("声控");
    QTest::newRow("voice recording on-hook")
        << false << kOnHook << kRecRecording << 2 << true << false << true << 0 << 0 << 7
        << QStringLiteral("00:00:10") << rec << QStringLiteral("声控");
    QTest::newRow("voice recording, box offline")
        << false << kOnHook << kRecRecording << 2 << false << false << true << 0 << 0 << 6
        << QStringLiteral("00:00:10") << rec << QStringLiteral("声控");
    QTest::newRow("voice and remote recording")
        << false << kOffHook << kRecRecording << 4 << true << false << true << 0 << 0 << 7
        << QStringLiteral("00:00:10") << rec << QStringLiteral("声控和远程控制");
    // In on-board mode the board's fields are used. The length is 10:00:30 − 10:00:25 = 00:00:05,
    // and on-board mode 2 reads 声控.
    QTest::newRow("on-board recording voice")
        << true << kOffHook << kRecIdle << 3 << true << false << false << 1 << 2 << 1
        << QStringLiteral("00:00:05") << rec << QStringLiteral("声控");
    QTest::newRow("on-board idle manual")
        << true << kOnHook << kRecIdle << 3 << true << false << false << 0 << 3 << 0 << QString()
        << free << QStringLiteral("手动");
    // An on-board mode with no caption (7) leaves the start-mode cell empty rather than failing.
    QTest::newRow("on-board unknown mode")
        << true << kOnHook << kRecIdle << 3 << true << false << false << 0 << 7 << 0 << QString()
        << free << QString();
    // With the box offline, state and mode go blank, but the on-board length is still shown.
    QTest::newRow("on-board box offline")
        << true << kOnHook << kRecIdle << 3 << false << false << false << 1 << 2 << 0
        << QStringLiteral("00:00:05") << QString() << QString();
}

void ChannelViewTest::cellsOfLineStates()
{
    QFETCH(bool, onBoard);
    QFETCH(int, hook);
    QFETCH(int, rec);
    QFETCH(int, mode);
    QFETCH(bool, online);
    QFETCH(bool, incoming);
    QFETCH(bool, recordEnable);
    QFETCH(int, onboardRec);
    QFETCH(int, onboardMode);
    // Only channel 1 differs from smallTables. The other rows keep their defaults, so the checks
    // touch row 1 alone.
    auto t = smallTables();
    AChanInfo &c = t->chans[1];
    c.HookState = hook;
    c.RecState = rec;
    c.StartMode = mode;
    c.BoardOnline = online;
    c.Incoming = incoming;
    c.LinePro.RecordEnable = recordEnable;
    c.OffhookTime = encodeDateTime({2026, 3, 2, 10, 0, 0, 0});
    c.RecStartTime = encodeDateTime({2026, 3, 2, 10, 0, 20, 0});
    c.OnboardRec = onboardRec;
    c.OnboardRecMode = onboardMode;
    c.OnboardRecTime = encodeDateTime({2026, 3, 2, 10, 0, 25, 0});
    // Rings feed column 5. It shows "2" for an incoming call and stays empty otherwise.
    c.Rings = incoming ? 2 : 0;

    // The model reads the tables by reference, so t must outlive it. setOnBoardMode comes before
    // build so the cells are made from the on-board fields.
    ChannelViewModel model(*t);
    model.setOnBoardMode(onBoard);
    model.build(kNow);
    // One row per channel and 13 columns. Column 0 carries the picture number under UserRole, and
    // column 1 the 1-based channel number (row 1 shows "2").
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.columnCount(), 13);
    QTEST(model.data(model.index(1, 0), Qt::UserRole).toInt(), "image");
    QTEST(model.data(model.index(1, 8), Qt::DisplayRole).toString(), "length");
    QTEST(model.data(model.index(1, 9), Qt::DisplayRole).toString(), "recState");
    QTEST(model.data(model.index(1, 10), Qt::DisplayRole).toString(), "startMode");
    QCOMPARE(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("2"));
    QCOMPARE(model.data(model.index(1, 5), Qt::DisplayRole).toString(),
             incoming ? QStringLiteral("2") : QString());
}

// Board 1 is paused, channel 0 is not opened, and channel 3 has a comment and an attached client.
// Column 11 shows the box address, with " (已暂停)" for a paused box. Column 12 shows the comment
// followed by [ip:port].
void ChannelViewTest::pausedBoxAndAttachedClient()
{
    auto t = smallTables();
    t->boards[1].DevEnable = false;
    t->chans[0].Opened = false;
    t->chans[3].LinePro.Comment = QStringLiteral("前台");
    t->chans[3].ClientIP = QStringLiteral("10.0.0.7");
    t->chans[3].ClientPort = 4100;
    ChannelViewModel model(*t);
    model.build(kNow);
    QCOMPARE(model.data(model.index(0, 11), Qt::DisplayRole).toString(),
             QStringLiteral("192.168.1.10"));
    QCOMPARE(model.data(model.index(2, 11), Qt::DisplayRole).toString(),
             QStringLiteral("192.168.1.11 (已暂停)"));
    QCOMPARE(model.data(model.index(3, 12), Qt::DisplayRole).toString(),
             QStringLiteral("前台[10.0.0.7:4100]"));
    // Row colours: red for a line not opened, then alternating by box.
    QCOMPARE(model.data(model.index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor(200, 0, 0));
    QCOMPARE(model.data(model.index(1, 0), Qt::BackgroundRole).value<QColor>(),
             QColor(255, 251, 240));
    QCOMPARE(model.data(model.index(2, 0), Qt::BackgroundRole).value<QColor>(),
             QColor(215, 225, 253));
    // The item caption shows only in the icon view; the channel number when unnamed.
    QCOMPARE(model.data(model.index(2, 0), Qt::DisplayRole).toString(), QString());
    // Row 2 is channel 3, so once it has no name its icon caption is "3".
    t->chans[2].DisplayName.clear();
    model.setIconView(true);
    QCOMPARE(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("通道2"));
    QCOMPARE(model.data(model.index(2, 0), Qt::DisplayRole).toString(), QStringLiteral("3"));
}

void ChannelViewTest::refreshWritesOnlyChangedCells()
{
    // 240 channels on 30 boards of 8 (BoardIndex n/8 gives 0..29). A large table shows that
    // refresh reports only the cells that differ.
    auto t = std::make_unique<ChannelTables>();
    t->boardCount = 30;
    t->chanCount = 240;
    for (int n = 0; n < 240; ++n) {
        t->chans[static_cast<size_t>(n)].Opened = true;
        t->chans[static_cast<size_t>(n)].BoardIndex = n / 8;
        t->chans[static_cast<size_t>(n)].HookState = kOnHook;
    }
    ChannelViewModel model(*t);
    model.build(kNow);
    QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
    // refresh returns the number of changed cells. If nothing changed, it returns 0 and emits no
    // dataChanged.
    QCOMPARE(model.refresh(kNow), 0);
    QCOMPARE(spy.count(), 0);

    t->chans[17].CallerID = QStringLiteral("13800138000");
    // The caller number lives in column 6. One changed cell gives one signal whose range is
    // exactly (17,6).
    QCOMPARE(model.refresh(kNow), 1);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QModelIndex>(), model.index(17, 6));
    QCOMPARE(spy.at(0).at(1).value<QModelIndex>(), model.index(17, 6));

    // An off-hook line: its picture and its length change, then only the length.
    spy.clear();
    t->chans[200].HookState = kOffHook;
    t->chans[200].OffhookTime = kNow;
    // Two cells of one row change (picture and length), and they come out as one signal spanning
    // columns 0 to 8.
    QCOMPARE(model.refresh(kNow), 2);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QModelIndex>(), model.index(200, 0));
    QCOMPARE(spy.at(0).at(1).value<QModelIndex>(), model.index(200, 8));
    spy.clear();
    // A DateTime counts days, so 1.0/86400 is one second. Only the length moves, to 00:00:01.
    QCOMPARE(model.refresh(kNow + 1.0 / 86400), 1);
    QCOMPARE(model.data(model.index(200, 8), Qt::DisplayRole).toString(),
             QStringLiteral("00:00:01"));
    QCOMPARE(spy.at(0).at(0).value<QModelIndex>(), model.index(200, 8));
}

// Hint texts are given in order: connected, disconnected, then the labels for IP, channel count,
// serial and comment. A tooltip shows the state line, then "label: value" lines. Serial and
// comment lines appear only when they have a value, which is why board 1 shows three lines.
void ChannelViewTest::boxCaptionsAndHints()
{
    auto t = smallTables();
    t->boards[0].Comment = QStringLiteral("二楼");
    t->boards[0].Serial = QStringLiteral("SN01");
    t->boards[1].Connected = false;
    t->boards[1].DevEnable = false;
    BoardListModel model(*t);
    model.setHintTexts({QStringLiteral("设备已连接"), QStringLiteral("设备已断开"),
                        QStringLiteral("IP 地址"), QStringLiteral("通道数"),
                        QStringLiteral("序列号"), QStringLiteral("备注：")});
    model.build();
    QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(),
             QStringLiteral("192.168.1.10"));
    QCOMPARE(model.data(model.index(1), Qt::DisplayRole).toString(),
             QStringLiteral("192.168.1.11 (已暂停)"));
    QCOMPARE(model.data(model.index(0), Qt::UserRole).toInt(), kImageBoxConnected);
    QCOMPARE(model.data(model.index(1), Qt::UserRole).toInt(), kImageBoxDisconnected);
    // With comments shown, a box that has one shows it in place of its address.
    model.setShowComment(true);
    QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("二楼"));
    // Without a comment the address stays.
    QCOMPARE(model.data(model.index(1), Qt::DisplayRole).toString(),
             QStringLiteral("192.168.1.11 (已暂停)"));
    QCOMPARE(
        model.data(model.index(0), Qt::ToolTipRole).toString(),
        QStringLiteral("设备已连接\nIP 地址: 192.168.1.10\n通道数: 2\n序列号: SN01\n备注： 二楼"));
    QCOMPARE(model.data(model.index(1), Qt::ToolTipRole).toString(),
             QStringLiteral("设备已断开\nIP 地址: 192.168.1.11\n通道数: 2"));
    // Board index 5 lies beyond boardCount 2, so its hint is empty.
    QCOMPARE(boardHint(*t, 5, {}), QString());

    // Only a change is written.
    QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
    // Here refresh counts changed rows. Reconnecting board 1 changes its one row, which gives one
    // signal.
    QCOMPARE(model.refresh(), 0);
    t->boards[1].Connected = true;
    QCOMPARE(model.refresh(), 1);
    QCOMPARE(spy.count(), 1);
}

void ChannelViewTest::commandsOnTheEngine()
{
    // A real engine runs on a temporary home with an existing recording folder and a device of one
    // board with 4 channels. initDevice fills the tables, so chanCount must come out as 4.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    auto tables = std::make_unique<ChannelTables>();
    SystemSettings settings;
    settings.setPaths(home.filePath(QStringLiteral("system.ini")), QString());
    settings.RecordFolders.set({home.filePath(QStringLiteral("rec"))});
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("rec")));
    testing::FakeDevice device;
    device.channels = 4;
    device.boards = 1;
    device.boardChans = {4};
    testing::FakeClients clients;
    testing::FakeCallLog callLog;
    testing::FakeDisk disk;
    testing::CountingAlerts alerts;
    RecordingEngine engine(*tables, settings, device, clients, callLog, disk, alerts, home.path());
    QVERIFY(engine.initDevice({}));
    QCOMPARE(tables->chanCount, 4);
    // Channel 0 is manual, 1 is key-controlled, and 2 and 3 are voice-and-remote. All are
    // off-hook, so a start can take effect at once.
    const int modes[4] = {3, 1, 4, 4};
    for (int n = 0; n < 4; ++n) {
        tables->chans[static_cast<size_t>(n)].StartMode = modes[n];
        tables->chans[static_cast<size_t>(n)].HookState = kOffHook;
    }

    RecordingMonitorPort port;
    ChannelController controller(engine, port);
    testing::LogCapture log;

    // Manual start: only the idle manual line; the key-mode line is skipped.
    controller.manualStart({0, 1, 7});
    QCOMPARE(tables->chans[0].RecState, kRecRecording);
    QCOMPARE(tables->chans[1].RecState, kRecIdle);
    QCOMPARE(device.started.size(), size_t(1));
    QVERIFY(!tables->chans[0].SeqID.isEmpty());
    // Manual stop works in any mode and clears the call's digits and number.
    tables->chans[0].CallerID = QStringLiteral("5551234");
    clock_.advanceSeconds(10); // longer than the shortest kept recording
    // Channel 1 never recorded, so stopping it adds no call record. The single record comes from
    // channel 0.
    controller.manualStop({0, 1});
    QCOMPARE(tables->chans[0].RecState, kRecIdle);
    QCOMPARE(tables->chans[0].CallerID, QString());
    QCOMPARE(callLog.records.size(), size_t(1));

    // Voice-and-remote lines report their recording state; others are not reported.
    tables->chans[2].RecState = kRecRecording;
    // Only the two mode-4 channels are sent, as (channel, 5, state): channel 2 with 1 because it
    // is recording, channel 3 with 0.
    controller.pushClientStates();
    QCOMPARE(clients.states, (std::vector<std::tuple<int, int, int>>{{2, 5, 1}, {3, 5, 0}}));

    // On-board polling: 0 -> 0, 1 -> 2, 2 -> 3, others 0; a failed read keeps the mode.
    tables->chans[3].OnboardRecMode = 3;
    // Traced: channel 0 reads 1 → 2, channel 1 reads 2 → 3, channel 2 reads 9 → 0. Channel 3 is
    // missing, so the read returns -2 and its 3 stays.
    port.onboardModes = {{0, 1}, {1, 2}, {2, 9}};
    controller.pollOnboardModes();
    QCOMPARE(tables->chans[0].OnboardRecMode, 2);
    QCOMPARE(tables->chans[1].OnboardRecMode, 3);
    QCOMPARE(tables->chans[2].OnboardRecMode, 0);
    QCOMPARE(tables->chans[3].OnboardRecMode, 3);

    // Pause and resume: 1109, DevEnable, a log line at level 3 and 1.
    tables->boards[0].Comment = QStringLiteral("前台");
    // Each call sends kBoxParamEnable with 0 or 1 to the port (boardParams entries 0 and 1). The
    // log line names the box 1-based, with its comment in brackets and its address.
    controller.setBoxEnabled(0, false);
    QVERIFY(!tables->boards[0].DevEnable);
    QVERIFY(log.contains(QStringLiteral("暂停使用设备1 [前台]  (127.0.0.1)"), 3));
    controller.setBoxEnabled(0, true);
    QVERIFY(tables->boards[0].DevEnable);
    QVERIFY(log.contains(QStringLiteral("允许使用设备1 [前台]  (127.0.0.1)"), 1));
    QCOMPARE(std::get<1>(port.boardParams.at(0)), kBoxParamEnable);
    QCOMPARE(std::get<2>(port.boardParams.at(0)), 0);
    QCOMPARE(std::get<2>(port.boardParams.at(1)), 1);

    // The web switch: a refusal is logged at level 4.
    QVERIFY(controller.setBoxWeb(0, true));
    port.webResult = -1;
    QVERIFY(!controller.setBoxWeb(0, false));
    QVERIFY(log.contains(QStringLiteral("Forbid device's Web Server fail"), 4));

    // Listening in: a refusal leaves nothing marked.
    QSignalSpy monitorSpy(&controller, &ChannelController::monitorChanged);
    QVERIFY(controller.startMonitor(2));
    QCOMPARE(controller.monitoredChannel(), 2);
    port.monitorResult = -1;
    QVERIFY(!controller.startMonitor(3));
    QCOMPARE(controller.monitoredChannel(), 2);
    controller.stopMonitor();
    QCOMPARE(controller.monitoredChannel(), -1);
    QCOMPARE(monitorSpy.count(), 2);
    // Shut down here, while the fakes the engine refers to still exist.
    engine.shutdown();
}

QTEST_MAIN(ChannelViewTest)
#include "gui_channel_view_test.moc"
