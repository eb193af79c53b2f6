// Search view benchmark: the time from pressing "查询" to the first rows painted,
// for the typical searches on a large call log, and the time from choosing a
// one-hour GSM recording to it playing.
//
//   search_bench [--records=N] [--work-dir=DIR] [--call-log=FILE] [--repeat=N]
//
// With --records the call log of N records is filled (or reused) in DIR (default:
// the system's temporary folder) exactly as store_bench fills it: the two
// benchmarks share their files. --call-log names any other call log. Without
// either only the playback figure is measured. Runs offscreen.
#include "call_log_fill.h"

#include "search/recording_player.h"
#include "search/search_panel.h"
#include "search/search_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace ls;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Search {
    const char *name;
    DatePreset preset;
    const char *option; // check box of a text option, or null
    QString text;
};

void benchSearches(const QString &callLog, const QString &sequence, int repeat)
{
    QTemporaryDir program;
    QDir().mkpath(program.filePath(QStringLiteral("system")));
    QFile::link(QFileInfo(callLog).absoluteFilePath(),
                program.filePath(QStringLiteral("system/CallLog.dat")));
    const Search searches[] = {
        {"today", DatePreset::Today, nullptr, {}},
        {"month_caller", DatePreset::ThisMonth, "chkCallerID", QStringLiteral("1380")},
        {"year_note", DatePreset::ThisYear, "chkNote", QStringLiteral("要求回访")},
        {"year_note2", DatePreset::ThisYear, "chkNote", QStringLiteral("回访")},
        {"year_agent", DatePreset::ThisYear, "chkAgent", bench::fillAgentName(17)},
        {"year_seq", DatePreset::ThisYear, "chkSeqID", sequence},
        {"last_year_all", DatePreset::LastYear, nullptr, {}},
    };
    for (const Search &s : searches) {
        SearchView view(program.path(), nullptr, nullptr, true);
        view.resize(1200, 700);
        view.show();
        QApplication::processEvents();
        view.panel()->applyPreset(s.preset);
        if (s.option != nullptr) {
            auto *box = view.panel()->findChild<QCheckBox *>(QString::fromLatin1(s.option));
            box->setChecked(true);
            for (QLineEdit *edit : view.panel()->findChildren<QLineEdit *>()) {
                if (edit->isEnabled() && edit->objectName().isEmpty())
                    edit->setText(s.text);
            }
        }
        std::vector<double> times;
        int rows = 0;
        for (int i = 0; i < repeat; ++i) {
            QElapsedTimer clock;
            clock.start();
            view.runSearch();
            view.table()->viewport()->repaint();
            times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            rows = view.model().rowCount();
            // Let the count of this search finish before the next one is timed.
            QElapsedTimer wait;
            wait.start();
            while (view.statusText().isEmpty() && wait.elapsed() < 120000)
                QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        std::printf("search %-14s first rows painted: %8.1f ms (median of %d, %d rows shown)\n",
                    s.name, median(times), repeat, rows);
    }
}

void benchPlayback(int repeat)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hour.wav"));
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_GSM610;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    std::vector<short> block(8000);
    for (int second = 0; second < 3600; ++second) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<short>(8000 * std::sin(0.3 * static_cast<double>(i + second)));
        sf_writef_short(file, block.data(), static_cast<sf_count_t>(block.size()));
    }
    sf_close(file);

    std::vector<double> times;
    for (int i = 0; i < repeat; ++i) {
        RecordingPlayer player(RecordingPlayer::Output::Silent);
        QElapsedTimer clock;
        clock.start();
        player.load(path);
        player.setRate(1.0);
        player.play();
        // Playing means sound is going out: the position has moved past the start.
        while (player.positionMs() <= 0 && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        player.stop();
    }
    std::printf("one-hour GSM recording: choosing it to its first millisecond played %.2f ms "
                "(median of %d)\n",
                median(times), repeat);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString callLog;
    QString dir = QDir::tempPath();
    long long records = 0;
    int repeat = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--call-log=", 11) == 0)
            callLog = QString::fromLocal8Bit(argv[i] + 11);
        else if (std::strncmp(argv[i], "--records=", 10) == 0)
            records = std::atoll(argv[i] + 10);
        else if (std::strncmp(argv[i], "--work-dir=", 11) == 0)
            dir = QString::fromLocal8Bit(argv[i] + 11);
        else if (std::strncmp(argv[i], "--repeat=", 9) == 0)
            repeat = std::max(1, std::atoi(argv[i] + 9));
    }
    if (records > 0 && callLog.isEmpty()) {
        callLog = bench::filledCallLogs(dir, records).indexed;
        if (callLog.isEmpty()) {
            std::fprintf(stderr, "cannot fill the call log in %s\n", qPrintable(dir));
            return 1;
        }
    }
    if (!callLog.isEmpty())
        benchSearches(callLog, bench::fillSampleSeqId(records > 0 ? records : 1000000), repeat);
    benchPlayback(repeat);
    return 0;
}
