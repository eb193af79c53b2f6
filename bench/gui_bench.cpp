// The windows under load: the time from process start-up work to a shown main
// window with 240 lines (30 emulated boxes of 8) and a call log of a million
// records, once on an ordinary start and once on the day's first start (which
// compacts the call log before the window exists); then the channel view's CPU
// while all 240 lines change state every second (refresh and painting, on the
// GUI thread, offscreen).
//
//   gui_bench [--records N=1000000] [--seconds N=20]
#include "config/program_folder.h"
#include "engine/recorder_session.h"
#include "engine/recording_engine.h"
#include "monitor/state_frame.h"
#include "shell/main_window.h"
#include "store/call_log_sql.h"
#include "vbxsim_process.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

using namespace ls;

namespace {

// Reads the CPU time of the calling thread alone (CLOCK_THREAD_CPUTIME_ID), so work done on other
// threads of the process is not counted; 2 s and 500000000 ns give 2.5.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Creates any missing parent folders first; Truncate replaces an existing file's contents, and if
// the file cannot be opened nothing is written and no error is reported.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// Creates the table and both indexes, then inserts all `records` rows inside one transaction on a
// connection named "fill"; returns false as soon as any statement, the transaction or the commit
// fails.
bool fillCallLog(const QString &path, int records)
{
    bool ok = false;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // The && chain short-circuits: if a table or index cannot be created, no transaction
            // is begun and the insert loop does not run.
            ok = q.exec(QString(sql::kCreateTable)) && q.exec(QString(sql::kCreateIndexDate)) &&
                 q.exec(QString(sql::kCreateIndexFile)) && db.transaction();
            q.prepare(QString(sql::kInsert));
            for (int i = 0; ok && i < records; ++i) {
                // 5000 records share a day; the month is 1 + day / 28 % 12 and the day of the
                // month 1 + day % 28. For example, i = 200000 gives day 40 and the date
                // 2025-02-13, and the millionth record gives day 199 and 2025-08-04.
                const int day = i / 5000;
                const QVariant values[] = {QStringLiteral("Line%1").arg(i % 240),
                                           i % 240,
                                           QStringLiteral("10%1").arg(i % 50),
                                           QStringLiteral("Agent"),
                                           QStringLiteral("2025-%1-%2")
                                               .arg(1 + day / 28 % 12, 2, 10, QLatin1Char('0'))
                                               .arg(1 + day % 28, 2, 10, QLatin1Char('0')),
                                           QStringLiteral("10:00:00"),
                                           QStringLiteral("00:01:30"),
                                           QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')),
                                           QString(),
                                           QStringLiteral("20250101\\%1.wav").arg(i),
                                           QString(),
                                           1,
                                           2,
                                           0,
                                           0,
                                           QStringLiteral("S%1").arg(i),
                                           0,
                                           3,
                                           0.0,
                                           0,
                                           0.0};
                // The values array above holds exactly 21 entries, so every index bound here is
                // inside it.
                for (int v = 0; v < 21; ++v)
                    q.bindValue(v, values[v]);
                // The first failed insert clears ok and ends the loop, so no later row is
                // attempted.
                ok = q.exec();
            }
            // Commits only when every insert succeeded; otherwise the transaction is left
            // uncommitted.
            ok = ok && db.commit();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

// Builds the window on `home` and returns the milliseconds to its first show.
double startUpMs(const QString &home, std::unique_ptr<MainWindow> *out)
{
    // The timer starts before the program folder is prepared, so folder setup and any work done in
    // MainWindow's constructor count toward the figure.
    QElapsedTimer timer;
    timer.start();
    QString error;
    initProgramFolder(home, &error);
    MainWindowOptions options;
    options.programFolder = home;
    options.executablePath = QStringLiteral("linescribe");
    options.arguments = {QStringLiteral("linescribe")};
    // No language prompt, so no dialog waits for input during the timed start.
    options.askLanguage = false;
    auto window = std::make_unique<MainWindow>(options);
    window->show();
    // Spins the event loop until the window reports its first show, with no time limit; the extra
    // pass after it lets events queued by that show run before the time is taken.
    while (!window->firstShowDone())
        QApplication::processEvents();
    QApplication::processEvents();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    *out = std::move(window);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    // Offscreen unless the caller has already chosen a platform, which then takes precedence.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int records = 1000000;
    int seconds = 20;
    // Arguments are read in pairs; unknown flags and a trailing unpaired argument are skipped, and
    // a non-numeric value gives 0 through atoi.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--records") == 0)
            records = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
    }
    std::vector<std::string> args;
    // 30 boxes of 8 channels make the 240 lines the view is measured with.
    for (int b = 1; b <= 30; ++b) {
        args.push_back("--box");
        args.push_back("serial=BENCH" + std::to_string(b) + ",channels=8");
    }
    vbxsim::testing::VbxSimProcess sim;
    if (!sim.start(args)) {
        std::fprintf(stderr, "gui_bench: vbxsim: %s\n", sim.error().c_str());
        return 1;
    }
    QTemporaryDir home;
    // One IP, port and channel count per box; sim.port(b) is the port the emulator opened for box
    // b, counted from 1.
    QString ini = QStringLiteral("[Network]\nConnMode=1\nCount=30\n");
    for (int b = 1; b <= 30; ++b)
        ini += QStringLiteral("IP%1=127.0.0.1\nPort%1=%2\nBoard%1ChanCount=8\n")
                   .arg(b)
                   .arg(sim.port(b));
    ini += QStringLiteral("[LocalIP]\nIP=127.0.0.1\nPort=0\n");
    writeFile(home.filePath(QStringLiteral("libvbx.ini")), ini.toUtf8());
    QDir().mkpath(home.filePath(QStringLiteral("system")));
    QElapsedTimer fill;
    fill.start();
    // The call log is filled once, before either start, so both starts open the same
    // million-record file.
    if (!fillCallLog(home.filePath(QStringLiteral("system/CallLog.dat")), records)) {
        std::fprintf(stderr, "gui_bench: cannot fill the call log\n");
        return 1;
    }
    std::printf("call log of %d records written in %.1f s\n", records, fill.elapsed() / 1000.0);

    std::unique_ptr<MainWindow> window;
    // The day's first start: the compaction runs before the window is built.
    writeFile(home.filePath(QStringLiteral("system/system.ini")),
              "[CommonInfo]\nShowLangSelAtStart=0\n[CompactDBInfo]\nLastDate=2000-01-01\n");
    std::printf("day's first start (compacts the call log): shown after %.0f ms\n",
                startUpMs(home.path(), &window));
    // The first window is destroyed before the second is built, so the two never run at the same
    // time.
    window.reset();
    std::printf("ordinary start: shown after %.0f ms\n", startUpMs(home.path(), &window));

    // Wait for the boxes, then change every line's state each second.
    ChannelTables &t = window->session().engine().tables();
    QElapsedTimer wait;
    wait.start();
    // Waits at most 20 s for every board to report Connected; when the table does not hold exactly
    // 240 channels the wait is skipped.
    while (t.chanCount == 240 && wait.elapsed() < 20000) {
        int connected = 0;
        for (int b = 0; b < t.boardCount; ++b)
            connected += t.boards[size_t(b)].Connected ? 1 : 0;
        if (connected == t.boardCount)
            break;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    std::printf("lines: %d, boxes: %d\n", t.chanCount, t.boardCount);
    StateFrame *frame = window->stateFrame();
    double viewCpu = 0;
    int changed = 0;
    QElapsedTimer run;
    run.start();
    int second = -1;
    // Once per whole second every line changes: the hook state follows the parity of n + second,
    // so each line flips every second, the caller ID differs per line and second, and Rings cycles
    // 0 to 4.
    while (run.elapsed() < seconds * 1000LL) {
        const int now = static_cast<int>(run.elapsed() / 1000);
        if (now != second) {
            second = now;
            for (int n = 0; n < t.chanCount; ++n) {
                AChanInfo &c = t.chans[size_t(n)];
                c.HookState = (n + second) % 2 == 0 ? kOffHook : kOnHook;
                c.CallerID = QStringLiteral("1380013%1").arg(second * 240 + n);
                c.Rings = second % 5;
            }
        }
        // Only refresh and the synchronous repaint are timed; the events processed between them
        // are not counted in viewCpu.
        const double before = threadCpuSeconds();
        changed += frame->refresh();
        frame->detailView()->viewport()->repaint();
        viewCpu += threadCpuSeconds() - before;
        // About 300 ms between timed refreshes gives three or four refreshes per second of
        // changes.
        const auto until = run.elapsed() + 300;
        while (run.elapsed() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const double wall = run.elapsed() / 1000.0;
    // The share of one core is viewCpu / wall × 100: 0.4 CPU s over 20 s prints 2 %.
    std::printf("channel view, 240 lines changing every second for %.0f s: %d cells written, "
                "refresh and painting %.2f %% of one core\n",
                wall, changed, viewCpu / wall * 100.0);
    window.reset();
    sim.stop();
    return 0;
}
