// Pictures of the search view (results, play panel with its waveform), every
// page of the settings dialog and the log viewer, in the built-in Chinese and
// in English, checked for what a person would notice (screenshot_checks.h). Runs
// offscreen and under Xvfb at 100 % and 200 %; with LS_SCREENSHOT_DIR set the
// pictures are kept there in zh/ and en/.
#include "config/system_settings.h"
#include "dialogs/log_viewer.h"
#include "screenshot_checks.h"
#include "search/recording_player.h"
#include "search/search_view.h"
#include "search/waveform_strip.h"
#include "settings/settings_dialog.h"
#include "store/call_log_store.h"
#include "test_wav.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

using namespace ls;
using ls::testing::colourCount;

namespace {

// Writes a recording of the given length for the play panel and its waveform strip to show, so the
// picture has visible talk and pauses rather than a flat band.
void writeWav(const QString &path, int seconds)
{
    // The folder (data/day under the temporary directory) does not exist beforehand, and
    // QFile::open would fail without it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Speech-like bursts: the strip shows talk and pauses.
    const QByteArray wav = ls::testing::pcmWav8k(seconds * 16000, [](int i) {
        // The slow sine is clipped to zero over its negative half-cycles, from i ≈ π·8000/1.3 ≈ 19
        // 300 to 2π·8000/1.3 ≈ 38 700, which gives the pauses; the faster |sin| makes the loudness
        // rise and fall inside each burst.
        const double envelope =
            std::max(0.0, std::sin(i / 8000.0 * 1.3)) * std::abs(std::sin(i / 3000.0));
        // Both factors stay within 0..1, so the peak is 20000, inside qint16's range; at i = 0 the
        // envelope is 0 and the sample is silent.
        return qint16(20000 * envelope * std::sin(i * 0.35));
    });
    QFile file(path);
    // A failed QVERIFY here returns only from this helper: the failure is recorded, but the caller
    // goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(wav);
}

} // namespace

// The fixture built once in initTestCase is shared by every row; each picture test is driven by
// the language rows, and shoot reads the current row's language to pick its folder.
class SearchScreenshotTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        outDir_ = qEnvironmentVariable("LS_SCREENSHOT_DIR");
        if (outDir_.isEmpty())
            outDir_ = dir_.filePath(QStringLiteral("shots"));
        QVERIFY(QDir().mkpath(outDir_));
        CallLogStore store(dir_.path());
        QDir().mkpath(store.systemFolder());
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const char *names[] = {"张伟", "李娜", "王芳", "刘洋"};
        // Channels run 1 to 8, agents cycle through four names with IDs 1000 to 1003, and every
        // fifth record (n = 4, 9, …) is a missed call with a zero length.
        for (int n = 0; n < 40; ++n) {
            ACallLogInfo r;
            r.Chan = n % 8 + 1;
            r.LineID = QStringLiteral("线路%1").arg(r.Chan);
            r.AgentName = QString::fromUtf8(names[n % 4]);
            r.AgentID = QString::number(1000 + n % 4);
            r.StartDate = today;
            // Steps of n × 613 s past 08:00 keep all forty calls on one day: n = 39 gives 08:00 +
            // 23 907 s = 14:38:27.
            r.StartTime = QTime(8, 0).addSecs(n * 613).toString(QStringLiteral("HH:mm:ss"));
            r.CallType = n % 5 == 4 ? kCallMissed : n % 2;
            r.DuringTime = r.CallType == kCallMissed ? QStringLiteral("00:00:00")
                                                     : secondsAsDuration(30 + n * 17);
            // The number is padded to four digits, so n = 7 gives 13800130007.
            r.CallerID = QStringLiteral("1380013%1").arg(n, 4, 10, QLatin1Char('0'));
            r.Rings = r.CallType == kCallOutbound ? 0 : n % 4 + 1;
            r.VIFlag = n % 7 == 0 ? 1 : 0;
            r.CNote = n % 6 == 0 ? QStringLiteral("客户要求回电") : QString();
            r.WaveFilePath = QStringLiteral("day\\%1.wav").arg(n);
            QCOMPARE(store.InsertCallLog(r), 0);
        }
        // Only record 0 gets a recording file; the other 39 point at files that do not exist.
        writeWav(dir_.filePath(QStringLiteral("data/day/0.wav")), 20);
        QVERIFY(ls::testing::installLanguageFiles(langFolder()));
    }

    // Whatever language the last row switched to, the built-in one is chosen again at the end.
    void cleanupTestCase()
    {
        ASystemSettings settings;
        ls::testing::switchLanguage(langFolder(), builtInLanguageName(), settings);
    }

    void searchViewWithResultsAndWaveform_data() { ls::testing::languageRows(); }
    void searchViewWithResultsAndWaveform()
    {
        QFETCH(QString, language);
        ASystemSettings chosen;
        QVERIFY(ls::testing::switchLanguage(langFolder(), language, chosen));
        // Any language other than the built-in one counts as English, which turns on the check for
        // Chinese text.
        const bool english = language != builtInLanguageName();
        SearchView view(dir_.path(), nullptr, nullptr, true);
        view.setChannelCount(8);
        view.resize(1100, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The search must fill the table before row 0 can be selected and played.
        view.runSearch();
        view.table()->selectRow(0);
        view.playSelection(false);
        // The peaks arrive through the event loop, so QTRY polls for them instead of checking
        // once.
        QTRY_VERIFY(view.waveform()->hasPeaks());
        // The picture shows a playback under way.
        QTRY_VERIFY(view.player().positionMs() >= 300);
        QVERIFY(view.playPanel()->isVisible());
        LS_VERIFY_NONE(ls::testing::hiddenToolbarActions(&view));
        LS_VERIFY_NONE(ls::testing::elidedTexts(&view));
        LS_VERIFY_NONE(ls::testing::emptyCaptions(&view));
        if (english)
            LS_VERIFY_NONE(ls::testing::chineseTexts(&view));
        shoot(&view, QStringLiteral("search_view"));
        view.player().stop();
    }

    void settingsDialogPages_data() { ls::testing::languageRows(); }
    void settingsDialogPages()
    {
        QFETCH(QString, language);
        ASystemSettings chosen;
        QVERIFY(ls::testing::switchLanguage(langFolder(), language, chosen));
        const bool english = language != builtInLanguageName();
        SystemSettings settings(dir_.filePath(QStringLiteral("system/system.ini")),
                                dir_.filePath(QStringLiteral("system/mailtemplate.txt")));
        settings.load();
        SettingsDialog dialog(
            settings, nullptr, dir_.filePath(QStringLiteral("system/mailtemplate.txt")),
            QStringLiteral("/opt/linescribe/linescribe"),
            {dir_.filePath(QStringLiteral("a")), dir_.filePath(QStringLiteral("b"))},
            dir_.filePath(QStringLiteral("libvbx.ini")));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The pages are taken to be the tabs of the first QTabWidget in the dialog; without one
        // the test fails here.
        auto *pages = dialog.findChild<QTabWidget *>();
        QVERIFY(pages != nullptr);
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            // The short wait lets the newly current page lay out and paint before the checks and
            // the grab.
            QTest::qWait(20);
            LS_VERIFY_WINDOW(&dialog, english);
            shoot(&dialog, QStringLiteral("settings_page%1").arg(i));
        }
    }

    void logViewer_data() { ls::testing::languageRows(); }
    void logViewer()
    {
        QFETCH(QString, language);
        ASystemSettings chosen;
        QVERIFY(ls::testing::switchLanguage(langFolder(), language, chosen));
        const bool english = language != builtInLanguageName();
        const QString logs = dir_.filePath(QStringLiteral("Logs"));
        QDir().mkpath(logs);
        // One file per day, named "<date> Logs.txt", each holding a single CRLF-terminated line
        // for the viewer to list and show.
        for (const char *day : {"2026-12-10", "2026-12-11", "2026-12-12"}) {
            QFile file(logs + u'/' + QString::fromLatin1(day) + QStringLiteral(" Logs.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("09:00:00 消息\t启动程序\r\n");
        }
        LogViewer viewer(logs);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        LS_VERIFY_WINDOW(&viewer, english);
        shoot(&viewer, QStringLiteral("log_viewer"));
    }

private:
    // QFETCH works in this helper because it is only called from inside a data-driven test
    // function.
    void shoot(QWidget *widget, const QString &name)
    {
        const QImage image = widget->grab().toImage();
        // More than eight colours rules out a grab that came out blank or barely painted.
        QVERIFY2(colourCount(image) > 8, qPrintable(name));
        // Quality 0 is PNG's strongest compression: the pictures go into the README.
        QFETCH(QString, language);
        const QString folder =
            outDir_ +
            (language == builtInLanguageName() ? QStringLiteral("/zh/") : QStringLiteral("/en/"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(folder + name + QStringLiteral(".png"), "PNG", 0));
    }

    QString langFolder() const { return dir_.filePath(QStringLiteral("Lang")); }

    // Holds the call log, recordings, language files and, when LS_SCREENSHOT_DIR is unset, the
    // pictures; QTemporaryDir removes it when the test object is destroyed.
    QTemporaryDir dir_;
    QString outDir_;
};

QTEST_MAIN(SearchScreenshotTest)
#include "search_screenshot_test.moc"
