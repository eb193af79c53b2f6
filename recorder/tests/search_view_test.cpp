// The search view as a real window on the offscreen platform, over a call log
// made through the store: the panel's options and presets end to end, the
// channel filter, the status text, and playing from the list.
#include "config/language_file.h"
#include "config/language_table.h"
#include "config/system_settings.h"
#include "dialogs/progress_dialog.h"
#include "dialogs/sound_mixer.h"
#include "search/column_chooser.h"
#include "search/record_actions.h"
#include "search/record_property_dialog.h"
#include "search/recording_player.h"
#include "search/search_panel.h"
#include "search/search_view.h"
#include "search/waveform_strip.h"
#include "shell/gui_icons.h"
#include "shell/gui_texts.h"
#include "test_wav.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace ls;

namespace {

// Scripted answers for the view's prompts: every message is kept as "caption|text" with its kind
// so a test compares one string, every confirmation is yes, every overwrite question is no, and
// the folder asked for is whatever folderAnswer holds.
class NoDialogs : public ActionPrompts {
public:
    void message(const QString &caption, const QString &text, MessageKind kind) override
    {
        messages << caption + u'|' + text;
        kinds << kind;
    }
    bool confirm(const QString &) override { return true; }
    OverwriteAnswer confirmOverwrite(const QString &) override { return OverwriteAnswer::No; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString folder(const QString &) override { return folderAnswer; }
    std::optional<QString> editNote(const QString &) override { return std::nullopt; }
    QStringList messages;
    QList<MessageKind> kinds;
    QString folderAnswer;
};

// The mixer's state lives in public fields, so a test sets what the view will read and checks what
// the view wrote.
class FakeMixer : public PlaybackMixer {
public:
    bool available() const override { return present; }
    unsigned volume() const override { return level; }
    void setVolume(unsigned volume) override { level = volume; }
    bool muted() const override { return mute; }
    void setMuted(bool muted) override { mute = muted; }
    bool present = true;
    unsigned level = 0;
    bool mute = false;
};

// Icons are compared by their 16-pixel renderings, so two icons match when they draw the same
// pixels.
bool sameIcon(const QIcon &icon, const char *name)
{
    return icon.pixmap(16).toImage() == actionIcon(name).pixmap(16).toImage();
}

// The three ranges are the CJK Unified Ideographs, CJK Symbols and Punctuation, and Halfwidth and
// Fullwidth Forms blocks, so a full-width comma (U+FF0C) or "。" (U+3002) counts as Chinese as well
// as the ideographs.
bool hasChinese(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) ||
               (u >= 0xFF00 && u <= 0xFFEF);
    });
}

// The shipped English file, or the built-in Chinese texts.
void chooseLanguage(bool english)
{
    // The built-in window texts are switched first; Chinese then only restores the language
    // table's defaults, while English loads the file from the source tree given by LS_SOURCE_DIR
    // and rebuilds the table from it.
    setBuiltInWindowTexts(!english);
    if (!english) {
        RestoreLanguageDefaults();
        return;
    }
    languageFile().load(qEnvironmentVariable("LS_SOURCE_DIR") +
                        QStringLiteral("/recorder/lang/English.ini"));
    // A failed QVERIFY here only leaves this helper; the calling test goes on with the table as it
    // was.
    QVERIFY(languageFile().isLoaded());
    ReloadLanguageTable(languageFile());
}

// Fixture rows: (channel, type, date offset from today, time, during, rings, caller)
struct Row {
    // Channels 1 to 4 and 9, the last beyond the eight channels some tests configure.
    int chan;
    int type;
    // Added to today's date, so -1 and 1 put a record just outside a search for today.
    int dayOffset;
    const char *time;
    const char *during;
    int rings;
    const char *caller;
};
// Six records fall on today (index 0 to 5), one yesterday and one tomorrow; index 2 is the only
// missed call, index 4 is on channel 9, and index 5 has the unknown direction.
constexpr Row kRows[] = {
    {1, kCallInbound, 0, "00:00:00", "00:00:30", 2, "13800001111"},
    {2, kCallOutbound, 0, "08:30:00", "00:01:00", 0, "02155556666"},
    {3, kCallMissed, 0, "09:00:00", "00:00:00", 5, "13800002222"},
    {3, kCallInbound, 0, "12:00:00", "00:10:00", 1, "8001111"},
    {9, kCallInbound, 0, "23:59:59", "00:00:05", 3, "13900001111"},
    {1, kCallUnknown, 0, "10:00:00", "00:00:02", 0, "555"},
    {2, kCallInbound, -1, "10:00:00", "00:00:40", 2, "13800001111"},
    {4, kCallInbound, 1, "00:00:00", "00:00:40", 2, "13800001111"},
};

} // namespace

class SearchViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each case gets a fresh program folder: some delete records and files.
    void init()
    {
        // Resetting the pointer deletes the previous case's folder, and QTemporaryDir removes it
        // from disk with it.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        CallLogStore store(dir_->path());
        QDir().mkpath(store.systemFolder());
        int n = 0;
        for (const Row &row : kRows) {
            ACallLogInfo r;
            r.Chan = row.chan;
            r.LineID = QStringLiteral("Line %1").arg(row.chan);
            r.CallType = row.type;
            r.StartDate = QDate::currentDate().addDays(row.dayOffset).toString(Qt::ISODate);
            r.StartTime = QString::fromLatin1(row.time);
            r.DuringTime = QString::fromLatin1(row.during);
            r.Rings = row.rings;
            r.CallerID = QString::fromLatin1(row.caller);
            // The post-increment ties each recording name to the row's index: row 0 gets
            // day\0.wav, row 1 day\1.wav.
            r.WaveFilePath = QStringLiteral("day\\%1.wav").arg(n++);
            QCOMPARE(store.InsertCallLog(r), 0);
            // After the increment n is the row index plus one, so n != 2 skips row 1; recordings
            // exist for rows 0, 3, 4, 5, 6 and 7.
            if (row.type != kCallMissed && n != 2) // the second record's recording is missing
                writeWav(dir_->filePath(QStringLiteral("data/day/%1.wav").arg(n - 1)), 3);
        }
    }

    // Worked counts over today's six rows: "in and out" finds rows 0, 3 and 4 inbound plus row 1
    // outbound, leaving out the missed and unknown ones; "caller anywhere" matches 13800001111 and
    // 13900001111 (rows 0 and 4, the other two with that number not being today's); only row 4
    // rang exactly 3 times; and "shorter than 5 s" expects 3, which takes in the 5-second row 4
    // along with rows 2 and 5.
    void searchOptionsEndToEnd_data()
    {
        QTest::addColumn<QStringList>("checks"); // object names of check boxes to check
        QTest::addColumn<QString>("text");       // for the checked text option
        QTest::addColumn<int>("number");         // for the checked number options
        QTest::addColumn<int>("found");
        QTest::newRow("today, 00:00:00 to 23:59:59") << QStringList() << QString() << 0 << 6;
        QTest::newRow("all directions")
            << QStringLiteral("chkInbound,chkOutbound,chkMissed").split(u',') << QString() << 0
            << 6;
        QTest::newRow("missed only")
            << QStringLiteral("chkMissed").split(u',') << QString() << 0 << 1;
        QTest::newRow("in and out")
            << QStringLiteral("chkInbound,chkOutbound").split(u',') << QString() << 0 << 4;
        QTest::newRow("missed longer than 1 s")
            << QStringLiteral("chkMissed,chkLonger").split(u',') << QString() << 1 << 0;
        QTest::newRow("caller anywhere")
            << QStringLiteral("chkCallerID").split(u',') << QStringLiteral("0000111") << 0 << 2;
        QTest::newRow("empty text still a clause")
            << QStringLiteral("chkCallerID").split(u',') << QString() << 0 << 6;
        QTest::newRow("quote in the text")
            << QStringLiteral("chkCallerID").split(u',') << QStringLiteral("1'1") << 0 << 0;
        QTest::newRow("rings at least 3, at most 3")
            << QStringLiteral("chkRingsAtLeast,chkRingsAtMost").split(u',') << QString() << 3 << 1;
        QTest::newRow("shorter than 5 s")
            << QStringLiteral("chkShorter").split(u',') << QString() << 5 << 3;
    }
    void searchOptionsEndToEnd()
    {
        QFETCH(QStringList, checks);
        QFETCH(QString, text);
        QFETCH(int, number);
        QFETCH(int, found);
        SearchView view(dir_->path(), nullptr, nullptr, true);
        view.show();
        // The ring boxes are among the extra options, which are opened before the boxes are
        // ticked.
        if (checks.contains(QStringLiteral("chkRingsAtLeast")))
            view.panel()->showMoreOptions(true);
        for (const QString &name : checks) {
            auto *box = view.panel()->findChild<QCheckBox *>(name);
            QVERIFY2(box != nullptr, qPrintable(name));
            box->setChecked(true);
        }
        // The text and number go to every enabled edit and spin box, so each row's value lands in
        // the option it ticked.
        for (QLineEdit *edit : view.panel()->findChildren<QLineEdit *>()) {
            if (edit->isEnabled() && edit->objectName().isEmpty())
                edit->setText(text);
        }
        for (QSpinBox *spin : view.panel()->findChildren<QSpinBox *>()) {
            if (spin->isEnabled())
                spin->setValue(number);
        }
        view.runSearch();
        QCOMPARE(view.model().totalRows(), found);
        // The status line is compared through QTRY, which polls until it shows the count.
        QTRY_COMPARE(view.statusText(), QStringLiteral("共找到 %1 条记录").arg(found));
    }

    void channelFilter()
    {
        SearchView view(dir_->path(), nullptr, nullptr, true);
        view.setChannelCount(8);
        QListWidget *list = view.panel()->list();
        QCOMPARE(list->count(), 8);
        // Ticks exactly the listed item texts and unticks every other item.
        const auto checkOnly = [&](const QStringList &items) {
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(items.contains(list->item(i)->text()) ? Qt::Checked
                                                                                   : Qt::Unchecked);
        };
        checkOnly({QStringLiteral("1"), QStringLiteral("3")});
        view.runSearch();
        // Today's records on channels 1 and 3 are rows 0 and 5, and 2 and 3: four in all.
        QCOMPARE(view.model().totalRows(), 4);
        view.panel()->setAllChecked(true); // all checked: the filter is off, channel 9 shows
        view.runSearch();
        QCOMPARE(view.model().totalRows(), 6);
        view.panel()->setAllChecked(false);
        view.runSearch();
        // None ticked also means no channel filter, giving the same six as all ticked.
        QCOMPARE(view.model().totalRows(), 6);

        view.panel()->refreshList(); // adds the channels of the call log
        QCOMPARE(list->count(), 9);
        QCOMPARE(list->item(8)->text(), QStringLiteral("9"));
        view.panel()->switchListMode();
        QCOMPARE(list->count(), 5);
        checkOnly({QStringLiteral("Line 2")});
        view.runSearch();
        QCOMPARE(view.model().totalRows(), 1);
    }

    void presets_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        // Weeks run Monday to Sunday: 2025-01-01 is a Wednesday, so its week spans the year end
        // from Monday 2024-12-30.
        QTest::newRow("this week across the year end")
            << int(DatePreset::ThisWeek) << QDate(2025, 1, 1) << QDate(2024, 12, 30)
            << QDate(2025, 1, 5);
        // A Sunday still belongs to the week that began on the Monday before (2024-01-01), so last
        // week ends on 2023-12-31.
        QTest::newRow("last week on a Sunday") << int(DatePreset::LastWeek) << QDate(2024, 1, 7)
                                               << QDate(2023, 12, 25) << QDate(2023, 12, 31);
        QTest::newRow("last month in January") << int(DatePreset::LastMonth) << QDate(2024, 1, 15)
                                               << QDate(2023, 12, 1) << QDate(2023, 12, 31);
        QTest::newRow("this quarter in March") << int(DatePreset::ThisQuarter) << QDate(2024, 3, 31)
                                               << QDate(2024, 1, 1) << QDate(2024, 3, 31);
        // February is in the first quarter, so the quarter before is October to December of the
        // previous year.
        QTest::newRow("last quarter in February")
            << int(DatePreset::LastQuarter) << QDate(2024, 2, 29) << QDate(2023, 10, 1)
            << QDate(2023, 12, 31);
        QTest::newRow("this month, leap February")
            << int(DatePreset::ThisMonth) << QDate(2024, 2, 10) << QDate(2024, 2, 1)
            << QDate(2024, 2, 29);
        QTest::newRow("last year") << int(DatePreset::LastYear) << QDate(2024, 6, 1)
                                   << QDate(2023, 1, 1) << QDate(2023, 12, 31);
    }
    void presets()
    {
        QFETCH(int, preset);
        QFETCH(QDate, today);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        SearchPanel panel;
        // Enabling the custom pickers first shows that applying a preset turns them off again.
        panel.chooseCustomTime();
        QVERIFY(panel.pickersEnabled());
        panel.applyPreset(static_cast<DatePreset>(preset), today);
        QVERIFY(!panel.pickersEnabled());
        const SearchQuery q = panel.query();
        QCOMPARE(q.fromDate, from.toString(Qt::ISODate));
        QCOMPARE(q.toDate, to.toString(Qt::ISODate));
        // Whatever the preset, the times cover whole days.
        QCOMPARE(q.fromTime, QStringLiteral("00:00:00"));
        QCOMPARE(q.toTime, QStringLiteral("23:59:59"));
    }

    // "更多查询选项" scrolls a short panel to the extra options; hiding them unticks both.
    void moreOptionsAreScrolledTo()
    {
        SearchView view(dir_->path(), nullptr, nullptr, true);
        view.resize(900, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QScrollBar *bar = view.panel()
                              ->findChild<QScrollArea *>(QStringLiteral("sbSearchParams"))
                              ->verticalScrollBar();
        // The options start scrolled to the top.
        QCOMPARE(bar->value(), 0);
        // "查询" stays in view while the options scroll.
        auto *search = view.panel()->findChild<QPushButton *>(QStringLiteral("btnQuery"));
        // In view means shown, not clipped by any parent (its visible region covers its whole
        // rect), and inside the panel's bounds.
        const auto searchInView = [&] {
            const QRect at(search->mapTo(view.panel(), QPoint(0, 0)), search->size());
            return search->isVisible() &&
                   search->visibleRegion().boundingRect() == search->rect() &&
                   view.panel()->rect().contains(at);
        };
        QVERIFY(searchInView());
        view.panel()->showMoreOptions(true);
        // The scroll happens after the extra options are laid out, so QTRY polls for it.
        QTRY_VERIFY(bar->value() > 0);
        QVERIFY(searchInView());
        auto *rings = view.panel()->findChild<QCheckBox *>(QStringLiteral("chkRingsAtLeast"));
        QVERIFY(rings->isVisible());
        rings->setChecked(true);
        view.panel()->showMoreOptions(false);
        QVERIFY(!rings->isChecked() && !rings->isVisible());
    }

    void playingFromTheList()
    {
        SearchView view(dir_->path(), nullptr, nullptr, true);
        NoDialogs dialogs;
        view.setPrompts(&dialogs);
        view.show();
        view.runSearch();
        // Only today's six records are listed.
        QCOMPARE(view.model().rowCount(), 6);
        QVERIFY(view.playPanel()->isHidden());

        // Row 1 has no recording.
        view.table()->selectRow(1);
        view.playSelection(false);
        // The message quotes the path as stored, with its backslash, rather than the resolved file
        // name.
        QCOMPARE(dialogs.messages, QStringList{QStringLiteral("错误|找不到录音文件 'day\\1.wav'")});
        QCOMPARE(dialogs.kinds, QList<MessageKind>{MessageKind::Error});
        QCOMPARE(view.player().state(), RecordingPlayer::State::Stopped);

        view.table()->selectRow(0);
        view.playSelection(false);
        QCOMPARE(view.player().state(), RecordingPlayer::State::Playing);
        QVERIFY(view.playPanel()->isVisible());
        QTRY_VERIFY(view.waveform()->hasPeaks());
        // The 3-second recording written in init plays for 3000 ms.
        QCOMPARE(view.player().durationMs(), 3000);
        view.fastForward();
        QVERIFY(view.player().positionMs() >= 2500);
        view.fastForward(); // clamped to the end
        QVERIFY(view.player().positionMs() <= 3000);
        view.playSelection(false); // the toolbar button toggles playback off
        QCOMPARE(view.player().state(), RecordingPlayer::State::Stopped);

        // Next from row 1 skips the missed call in row 2 and plays row 3.
        view.table()->selectRow(1);
        view.playNext(true);
        // Row 2 is the missed call without a recording, so the next playable row after row 1 is
        // row 3.
        QCOMPARE(view.selectedRows(), std::vector<int>{3});
        QCOMPARE(view.player().state(), RecordingPlayer::State::Playing);
        view.rewind();
        QCOMPARE(view.player().positionMs() < 500, true);
        view.setSpeedPosition(15);
        // A speed position of 15 gives a rate of 1.5.
        QCOMPARE(view.player().rate(), 1.5);
        // Paused, the toolbar's play button stays available without a selection.
        view.player().pause();
        view.table()->clearSelection();
        // While paused the play button stays enabled even with nothing selected, so playback can
        // be resumed from the toolbar.
        QVERIFY(view.findChild<QAction *>(QStringLiteral("btnPlay"))->isEnabled());
        view.player().play();
        view.table()->selectRow(5);
        view.playNext(true); // nothing after the last playable row
        QVERIFY(view.selectedRows().empty());
        QCOMPARE(view.player().state(), RecordingPlayer::State::Stopped);
        // Stopping resets the rate even though it was set to 1.5 above.
        QCOMPARE(view.player().rate(), 1.0); // back to normal speed when stopped
        // Puts the speed position back at 10, which goes with the rate of 1.0 checked above.
        view.setSpeedPosition(10);

        view.table()->selectRow(5);
        view.moveSelection(true); // "下一条" on the last row changes nothing
        QCOMPARE(view.selectedRows(), std::vector<int>{5});
        view.moveSelection(false);
        QCOMPARE(view.selectedRows(), std::vector<int>{4});

        // Deleting the playing record stops the player first; the status follows.
        view.table()->selectRow(5);
        view.playSelection(false);
        QCOMPARE(view.player().state(), RecordingPlayer::State::Playing);
        const QString playing = view.player().mediaPath();
        // NoDialogs confirms the deletion, which removes both the record and its recording file.
        view.deleteSelected();
        QCOMPARE(view.player().state(), RecordingPlayer::State::Stopped);
        QVERIFY(!QFile::exists(playing));
        QCOMPARE(view.model().rowCount(), 5);
        QCOMPARE(view.statusText(), QStringLiteral("共找到 5 条记录"));
    }

    void columnChooser()
    {
        QTemporaryDir folder;
        const QString ini = folder.filePath(QStringLiteral("system.ini"));
        SystemSettings settings(ini, folder.filePath(QStringLiteral("mailtemplate.txt")));
        // The settings file sits in a folder of its own, so changed columns are written there and
        // not into the program folder.
        SearchView view(dir_->path(), &settings, nullptr, true);
        view.runSearch();
        QCOMPARE(view.model().rowCount(), 6);

        ColumnChooser chooser(view.model().columns());
        QStringList alerts;
        chooser.setAlert([&](const QString &text) { alerts << text; });
        QListWidget *list = chooser.list();
        // Sixteen columns are offered, the first ten shown by default; item 9 is the last one
        // checked.
        QCOMPARE(list->count(), 16);
        QCOMPARE(list->item(9)->checkState(), Qt::Checked);
        QCOMPARE(list->item(10)->checkState(), Qt::Unchecked);

        // A width alone keeps the rows.
        chooser.setSelectedWidth(99);
        QVERIFY(chooser.confirm());
        QVERIFY(!chooser.columnSetChanged());
        // Only a width changed, so the set is unchanged and the rows already found stay.
        view.applyChosenColumns(chooser.chosen(), chooser.columnSetChanged());
        QCOMPARE(view.model().rowCount(), 6);
        QCOMPARE(view.table()->columnWidth(0), 99);

        // "备注" to the top: a new set, written, the list emptied until the next search.
        list->setCurrentRow(9);
        for (int i = 0; i < 9; ++i)
            chooser.moveSelected(true);
        QCOMPARE(list->item(0)->data(Qt::UserRole).toInt(), int(kColNote));
        QVERIFY(chooser.confirm());
        QVERIFY(chooser.columnSetChanged());
        view.applyChosenColumns(chooser.chosen(), chooser.columnSetChanged());
        // A new column set empties the list and the status until the next search.
        QCOMPARE(view.model().rowCount(), 0);
        QCOMPARE(view.statusText(), QString());
        // The new order is written to the settings file, with the note column as Column1 under
        // CallColumnsInfo.
        QCOMPARE(loadVisibleColumns(ini.toStdString()).front().id, int(kColNote));
        QCOMPARE(settings.readInt(QStringLiteral("CallColumnsInfo"), QStringLiteral("Column1"), -1),
                 int(kColNote));
        view.runSearch();
        QCOMPARE(view.model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("备注"));

        // Nothing checked is refused and the dialog stays.
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
        // With no column ticked confirm fails and the alert callback receives the message instead
        // of a dialog.
        QVERIFY(!chooser.confirm());
        QCOMPARE(alerts,
                 QStringList{QStringLiteral("至少有一列必须可见。请在以下列中选择，然后继续")});
        chooser.reset();
        QVERIFY(chooser.confirm());
        // Reset brings back the default ten columns.
        QCOMPARE(chooser.chosen().size(), size_t(10));
    }

    void savingSeveralOnAWorker()
    {
        SearchView view(dir_->path(), nullptr, nullptr, true);
        NoDialogs dialogs;
        QTemporaryDir target;
        dialogs.folderAnswer = target.path();
        view.setPrompts(&dialogs);
        view.show();
        view.runSearch();
        // Rows 0 and 3 have recordings and row 1 does not, so three are selected and two exported.
        view.table()->selectionModel()->select(
            view.model().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.table()->selectionModel()->select(
            view.model().index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.table()->selectionModel()->select(
            view.model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.saveSelected();
        QCOMPARE(dialogs.messages, QStringList{QStringLiteral(
                                       "提示|导出完成! 选中了 3 个文件，成功导出了 2 个文件")});
        // The copies keep the stored relative path, so day\0.wav lands at day/0.wav under the
        // chosen folder.
        QVERIFY(QFile::exists(target.filePath(QStringLiteral("day/0.wav"))));
        QVERIFY(QFile::exists(target.filePath(QStringLiteral("day/3.wav"))));

        // Again: both targets exist, the worker asks here and "否" skips them.
        dialogs.messages.clear();
        view.saveSelected();
        QCOMPARE(dialogs.messages, QStringList{QStringLiteral(
                                       "提示|导出完成! 选中了 3 个文件，成功导出了 0 个文件")});
    }

    // "取消" in the progress window stops the copies after the one in hand: the
    // recordings copied so far are whole, the rest are not there, and nothing is
    // left under a temporary name.
    void savingSeveralCanBeCancelled()
    {
        SearchView view(dir_->path(), nullptr, nullptr, true);
        QTemporaryDir target;
        QVERIFY(QDir().mkpath(target.filePath(QStringLiteral("day"))));
        // An older 3.wav in the target makes the second copy ask whether to overwrite it.
        QFile old(target.filePath(QStringLiteral("day/3.wav")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older copy");
        old.close();
        // The overwrite question comes up while the save is under way, so this prompt notes
        // whether the view is busy and what the progress window says, clicks Cancel there and then
        // answers yes.
        class CancelAtQuestion : public NoDialogs {
        public:
            explicit CancelAtQuestion(SearchView *view) : view_(view) {}
            OverwriteAnswer confirmOverwrite(const QString &) override
            {
                busy = view_->busy();
                auto *progress = view_->findChild<ProgressDialog *>();
                if (progress != nullptr && progress->isVisible()) {
                    status = progress->statusText();
                    progress->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
                    ++cancels;
                }
                return OverwriteAnswer::Yes;
            }
            int cancels = 0;
            bool busy = false;
            QString status;

        private:
            SearchView *view_;
        } dialogs(&view);
        dialogs.folderAnswer = target.path();
        view.setPrompts(&dialogs);
        view.show();
        view.runSearch();
        // Rows 0, 3, 4 and 5 are copied in that order as 0.wav, 3.wav, 4.wav and 5.wav; the
        // question comes at 3.wav, after one of four is done.
        for (const int row : {0, 3, 4, 5}) // all with recordings, in list order
            view.table()->selectionModel()->select(view.model().index(row, 0),
                                                   QItemSelectionModel::Select |
                                                       QItemSelectionModel::Rows);
        view.saveSelected();
        QCOMPARE(dialogs.cancels, 1);
        QVERIFY(dialogs.busy && !view.busy()); // the main window waits for a save under way
        QCOMPARE(dialogs.status, QStringLiteral("正在导出录音文件... (25%)")); // one of four done
        // 0.wav and the overwritten 3.wav count as exported; 4.wav and 5.wav are never started.
        QCOMPARE(dialogs.messages, QStringList{QStringLiteral(
                                       "提示|导出完成! 选中了 4 个文件，成功导出了 2 个文件")});
        const auto bytes = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        for (const char *name : {"0.wav", "3.wav"}) {
            const QString copy = target.filePath(QStringLiteral("day/") + QLatin1String(name));
            // Equal bytes show both copies are complete and that the older 3.wav was replaced.
            QCOMPARE(bytes(copy),
                     bytes(dir_->filePath(QStringLiteral("data/day/") + QLatin1String(name))));
        }
        // Listing hidden files too shows that no temporary file is left beside the copies.
        QCOMPARE(QDir(target.filePath(QStringLiteral("day"))).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("0.wav"), QStringLiteral("3.wav")}));
        QCOMPARE(
            QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("day")});
    }

    void menusFollowTheSelection()
    {
        SearchView view(dir_->path(), nullptr, nullptr, true);
        view.show();
        view.runSearch();
        QMenu sortMenu;
        view.fillSortMenu(&sortMenu);
        // Looks an action up among the table's children; the "tool" helper looks in the whole
        // view.
        const auto menu = [&](const char *name) {
            return view.table()->findChild<QAction *>(QString::fromLatin1(name))->isEnabled();
        };
        const auto tool = [&](const char *name) {
            return view.findChild<QAction *>(QString::fromLatin1(name))->isEnabled();
        };
        // With nothing selected every record command is off.
        QVERIFY(!menu("menuDelete") && !menu("menuLock") && !menu("menuUnlock"));
        QVERIFY(!menu("menuExport") && !tool("btnExport") && !tool("btnSaveAs"));
        view.table()->selectRow(2); // a missed call
        QVERIFY(menu("menuDelete") && menu("menuLock") && !menu("menuUnlock"));
        QVERIFY(menu("menuExport") && tool("btnExport"));
        // A missed call can be deleted, locked and exported, but it has no recording to play or
        // save.
        QVERIFY(!menu("menuSaveAs") && !menu("menuPlay"));
        view.lockSelected(true);
        QVERIFY(!menu("menuLock") && menu("menuUnlock"));

        // The sort submenu sorts the checked column in the checked direction.
        QList<QAction *> items = sortMenu.actions();
        // Ten entries for the ten visible columns, a separator and the two directions.
        QCOMPARE(items.size(), 10 + 1 + 2);
        items.last()->trigger();                               // 降序
        // Choosing a direction alone does not sort anything.
        QCOMPARE(view.model().sortedPosition(), std::nullopt); // no column checked yet
        // items[1] is the channel column (通道).
        items[1]->trigger();                                   // 通道
        QCOMPARE(view.model().sortedPosition(), std::optional<int>(1));
        // Descending by channel puts channel 9 first.
        QCOMPARE(view.model().record(0).Chan, 9);
        view.table()->horizontalHeader()->sectionClicked(1); // toggles: ascending now
        QCOMPARE(view.model().record(0).Chan, 1);
        // The second-to-last entry is the ascending direction, checked after the header click.
        QVERIFY(items[items.size() - 2]->isChecked());

        // A language change rebuilds the menu, keeps the rows and the sort marks.
        view.applyLanguage();
        // Rebuilt with the same ten columns, separator and two directions, and the channel entry
        // stays checked.
        QCOMPARE(sortMenu.actions().size(), 13);
        QVERIFY(sortMenu.actions()[1]->isChecked());
        QCOMPARE(view.model().rowCount(), 6);
        QCOMPARE(view.statusText(), QStringLiteral("共找到 6 条记录"));
    }

    void recordProperties()
    {
        CallLogStore store(dir_->path());
        SearchView view(dir_->path(), nullptr, nullptr, true);
        view.runSearch();
        const struct {
            int row;
            QString type;
            QString file;
            QString size;
        } cases[] = {
            {0, QStringLiteral("呼入"), dir_->filePath(QStringLiteral("data/day/0.wav")),
             QStringLiteral("46 KB")},
            {1, QStringLiteral("呼出"), QStringLiteral("day\\1.wav"), QStringLiteral("未知")},
            {2, QStringLiteral("未接"), QString(), QString()},
            {5, QStringLiteral("未知"), dir_->filePath(QStringLiteral("data/day/5.wav")),
             QStringLiteral("46 KB")},
        };
        for (const auto &c : cases) {
            // An existing recording shows its full path and its size, a missing one the stored
            // path with an unknown size, and a missed call no file at all; the agent name is
            // unknown because the fixture leaves it empty.
            RecordPropertyDialog dialog(view.model().record(c.row), store);
            QCOMPARE(dialog.valueOf(QStringLiteral("呼叫类型 :")), c.type);
            QCOMPARE(dialog.valueOf(QStringLiteral("录音文件 :")), c.file);
            QCOMPARE(dialog.valueOf(QStringLiteral("大小 :")), c.size);
            QCOMPARE(dialog.valueOf(QStringLiteral("坐席名称 :")), QStringLiteral("未知"));
        }
    }

    // A click on the position bar seeks to the clicked point (in whole
    // seconds, as a drag does); the arrow keys step by one second.
    void positionBarSeeksWhereClicked()
    {
        SearchView view(dir_->path(), nullptr, nullptr, true);
        NoDialogs dialogs;
        view.setPrompts(&dialogs);
        view.resize(1000, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.runSearch();
        QString wave = view.model().record(0).WaveFilePath;
        // Replaces row 0's 3-second file with a 20-second one, turning the stored backslash path
        // into a path under data/.
        writeWav(dir_->filePath(QStringLiteral("data/") + wave.replace(u'\\', u'/')), 20);
        view.table()->selectRow(0);
        view.playSelection(false);
        QCOMPARE(view.player().durationMs(), 20000);
        // Paused, the position moves only when the bar moves it.
        view.player().pause();
        auto *bar = view.findChild<QSlider *>(QStringLiteral("tbPosition"));
        QVERIFY(bar->isVisible() && bar->isEnabled());

        // Three quarters of 20 s is 15 s; the check allows ±2 s for the slider's margins and
        // requires a whole second.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
        const int64_t clicked = view.player().positionMs();
        QVERIFY2(clicked >= 13000 && clicked <= 17000, qPrintable(QString::number(clicked)));
        QCOMPARE(clicked % 1000, 0);
        QCOMPARE(bar->isSliderDown(), false);

        bar->setFocus();
        QTest::keyClick(bar, Qt::Key_Right);
        QCOMPARE(view.player().positionMs(), clicked + 1000);
        QTest::keyClick(bar, Qt::Key_Left);
        QTest::keyClick(bar, Qt::Key_Left);
        // One step right and two left leave the position one second before the click.
        QCOMPARE(view.player().positionMs(), clicked - 1000);
        // The position text matches the elapsed form with no start time.
        QCOMPARE(view.positionText(), positionDisplayText(clicked - 1000, {}, false));

        // Playing on, the refresh does not pull a pressed bar back.
        view.player().play();
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 4, bar->height() / 2));
        const int pressedAt = bar->value();
        QTest::qWait(150); // three refreshes of the bar
        QCOMPARE(bar->value(), pressedAt);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 4, bar->height() / 2));
        // A quarter of the way along is about 5 s, well below 7 s, so the release seeks where the
        // bar was pressed rather than to where playback had got to.
        QVERIFY(view.player().positionMs() < 7000);
        view.player().stop();
    }

    // The speaker button mutes and unmutes the mixer; without a mixer the
    // volume controls stay in place, greyed, with a tool tip saying why.
    void volumeControls()
    {
        SearchView view(dir_->path(), nullptr, nullptr, true);
        view.playPanel()->show();
        view.show();
        auto *volume = view.findChild<QSlider *>(QStringLiteral("tbVolume"));
        auto *mute = view.findChild<QToolButton *>(QStringLiteral("btnMute"));

        // A mixer that reports itself absent keeps both controls shown but disabled, sharing one
        // tool tip.
        FakeMixer none;
        none.present = false;
        view.setMixer(&none);
        QVERIFY(volume->isVisible() && mute->isVisible());
        QVERIFY(!volume->isEnabled() && !mute->isEnabled());
        QVERIFY(!volume->toolTip().isEmpty());
        QCOMPARE(mute->toolTip(), volume->toolTip());

        FakeMixer mixer;
        mixer.level = 32768;
        view.setMixer(&mixer);
        QVERIFY(volume->isEnabled() && mute->isEnabled());
        QCOMPARE(volume->value(), 32768);
        // 32768 of 65535 is 50 %.
        QCOMPARE(volume->toolTip(), QStringLiteral("放音音量控制 50%"));
        QVERIFY(sameIcon(mute->icon(), "audio-volume-high"));
        QCOMPARE(mute->toolTip(), QStringLiteral("设置成静音"));

        QTest::mouseClick(mute, Qt::LeftButton);
        QVERIFY(mixer.mute);
        QVERIFY(sameIcon(mute->icon(), "audio-volume-muted"));
        QCOMPARE(mute->toolTip(), QStringLiteral("取消静音"));
        QTest::mouseClick(mute, Qt::LeftButton);
        QVERIFY(!mixer.mute);
        QVERIFY(sameIcon(mute->icon(), "audio-volume-high"));

        volume->setValue(65535);
        // The slider writes its value straight to the mixer, and 65535 shows as 100 %.
        QCOMPARE(mixer.level, 65535u);
        QCOMPARE(volume->toolTip(), QStringLiteral("放音音量控制 100%"));
        // A mixer muted elsewhere shows muted when the controls are loaded.
        mixer.mute = true;
        // Setting the mixer again reads its current mute state.
        view.setMixer(&mixer);
        QVERIFY(sameIcon(mute->icon(), "audio-volume-muted"));
    }

    // The keys of the view, each where the operator's focus is: Space plays and
    // pauses outside text fields, Enter in an option searches, F5 searches again,
    // Delete removes the selected records (after the confirmation).
    void keyboard()
    {
        SearchView view(dir_->path(), nullptr, nullptr, true);
        NoDialogs dialogs;
        view.setPrompts(&dialogs);
        view.setChannelCount(8);
        view.show();
        // Key clicks go to the focus widget, which needs an active window.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.runSearch();
        QCOMPARE(view.model().totalRows(), 6);
        QTableView *table = view.table();
        auto *caller = view.panel()->findChild<QCheckBox *>(QStringLiteral("chkCallerID"));
        caller->setChecked(true);
        QLineEdit *callerEdit = nullptr;
        // The caller edit is found by its accessible name, which equals the caller box's caption.
        for (QLineEdit *edit : view.panel()->findChildren<QLineEdit *>())
            if (edit->accessibleName() == caller->text())
                callerEdit = edit;
        QVERIFY(callerEdit != nullptr);
        // Sets the focus and waits until it arrives before sending the key, since focus changes go
        // through the event loop.
        const auto key = [](QWidget *at, Qt::Key k) {
            at->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), at);
            QTest::keyClick(at, k);
        };

        // Space, in the list and on the position bar: play, pause, resume.
        table->selectRow(0);
        key(table, Qt::Key_Space);
        QCOMPARE(view.player().state(), RecordingPlayer::State::Playing);
        QCOMPARE(view.selectedRows(), std::vector<int>{0});
        key(table, Qt::Key_Space);
        QCOMPARE(view.player().state(), RecordingPlayer::State::Paused);
        key(view.findChild<QSlider *>(QStringLiteral("tbPosition")), Qt::Key_Space);
        QCOMPARE(view.player().state(), RecordingPlayer::State::Playing);
        // In a text field Space is a blank.
        key(callerEdit, Qt::Key_Space);
        QCOMPARE(callerEdit->text(), QStringLiteral(" "));
        QCOMPARE(view.player().state(), RecordingPlayer::State::Playing);
        key(table, Qt::Key_Escape);
        // Escape stops playback rather than just pausing it.
        QCOMPARE(view.player().state(), RecordingPlayer::State::Stopped);

        // Enter in each kind of option field searches with what it holds.
        struct EnterCase {
            const char *what;
            std::function<QWidget *()> prepare;
            int found;
        };
        auto *longer = view.panel()->findChild<QCheckBox *>(QStringLiteral("chkLonger"));
        const EnterCase enterCases[] = {
            {"caller text",
             [&] {
                 callerEdit->setText(QStringLiteral("0000111"));
                 return callerEdit;
             },
             2},
            {"a direction box",
             [&] {
                 callerEdit->clear();
                 caller->setChecked(false);
                 auto *missed = view.panel()->findChild<QCheckBox *>(QStringLiteral("chkMissed"));
                 missed->setChecked(true);
                 return missed;
             },
             1},
            {"length typed into the spin box",
             [&] {
                 view.panel()
                     ->findChild<QCheckBox *>(QStringLiteral("chkMissed"))
                     ->setChecked(false);
                 longer->setChecked(true);
                 QSpinBox *spin = nullptr;
                 for (QSpinBox *s : view.panel()->findChildren<QSpinBox *>())
                     if (s->isEnabled())
                         spin = s;
                 spin->setFocus();
                 spin->selectAll();
                 // Selecting everything first makes the typed "35" replace the old value instead
                 // of adding to it.
                 QTest::keyClicks(spin, QStringLiteral("35"));
                 return spin;
             },
             2},
            {"the channel list",
             [&] {
                 longer->setChecked(false);
                 QListWidget *list = view.panel()->list();
                 for (int i = 0; i < list->count(); ++i)
                     list->item(i)->setCheckState(i == 2 ? Qt::Checked : Qt::Unchecked);
                 list->setCurrentRow(0);
                 return list;
             },
             2},
        };
        for (const EnterCase &c : enterCases) {
            QWidget *field = c.prepare();
            key(field, Qt::Key_Return);
            QVERIFY2(view.model().totalRows() == c.found, c.what);
        }
        // Unticking every channel removes the channel filter for the steps below.
        view.panel()->setAllChecked(false);

        // F5 in the list searches again and shows a record stored meanwhile.
        ACallLogInfo late;
        late.Chan = 1;
        late.CallType = kCallInbound;
        late.StartDate = QDate::currentDate().toString(Qt::ISODate);
        late.StartTime = QStringLiteral("11:00:00");
        late.DuringTime = QStringLiteral("00:00:10");
        late.WaveFilePath = QStringLiteral("day\\late.wav");
        QCOMPARE(view.store().InsertCallLog(late), 0);
        // The record was written through the store only, so the model still holds the two
        // channel-3 rows until a new search.
        QCOMPARE(view.model().totalRows(), 2);
        key(table, Qt::Key_F5);
        // Today's six records plus the late one, now without a channel filter.
        QCOMPARE(view.model().totalRows(), 7);

        // Delete in a text field edits the text; in the list it deletes the records.
        caller->setChecked(true);
        callerEdit->setText(QStringLiteral("12"));
        callerEdit->setCursorPosition(0);
        key(callerEdit, Qt::Key_Delete);
        // With the cursor at the start, Delete removes the "1" and no record goes.
        QCOMPARE(callerEdit->text(), QStringLiteral("2"));
        QCOMPARE(view.model().totalRows(), 7);
        caller->setChecked(false);
        table->selectRow(0);
        key(table, Qt::Key_Delete);
        QCOMPARE(view.model().totalRows(), 6);
        view.runSearch();
        // Searching again still finds six, so the record was removed from the store, not just from
        // the list.
        QCOMPARE(view.model().totalRows(), 6);
    }

    // Tab reaches every control of the view, the play panel and the list's
    // toolbar included, and each is named for screen readers by words, not by
    // the glyph on its face.
    void controlsReachableAndNamed()
    {
        SearchView view(dir_->path(), nullptr, nullptr, true);
        FakeMixer mixer;
        view.setMixer(&mixer);
        view.resize(1100, 720);
        view.playPanel()->show();
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.runSearch();
        view.table()->selectRow(0); // enables the toolbar and the play button

        QList<QWidget *> controls;
        for (QWidget *w : view.findChildren<QWidget *>()) {
            // Counted as controls: buttons not sitting directly in an item view, sliders other
            // than scroll bars, spin boxes, line edits not inside a spin box, and item views other
            // than headers.
            const bool control =
                (qobject_cast<QAbstractButton *>(w) &&
                 !qobject_cast<QAbstractItemView *>(w->parentWidget())) ||
                (qobject_cast<QAbstractSlider *>(w) && !qobject_cast<QScrollBar *>(w)) ||
                qobject_cast<QAbstractSpinBox *>(w) ||
                (qobject_cast<QLineEdit *>(w) && !qobject_cast<QAbstractSpinBox *>(w->parent())) ||
                (qobject_cast<QAbstractItemView *>(w) && !qobject_cast<QHeaderView *>(w));
            // (The toolbar's overflow arrow is Qt's own; what it holds is in menus.)
            if (control && w->isVisibleTo(&view) && w->isEnabled() &&
                w->objectName() != QStringLiteral("qt_toolbar_ext_button"))
                controls << w;
        }
        QVERIFY(controls.size() > 20);

        QSet<QWidget *> reached;
        view.table()->setFocus();
        // 200 Tab presses are enough to go round every control more than once.
        for (int i = 0; i < 200; ++i) {
            QWidget *at = QApplication::focusWidget();
            QVERIFY(at != nullptr);
            // Focus can land on a proxy's owner or on the line edit inside a spin box, so the
            // proxy and the spin box itself are counted as reached.
            reached << (at->focusProxy() ? at->focusProxy() : at);
            if (qobject_cast<QAbstractSpinBox *>(at->parentWidget()))
                reached << at->parentWidget();
            QTest::keyClick(at, Qt::Key_Tab);
        }
        for (QWidget *w : controls) {
            QVERIFY2(reached.contains(w),
                     qPrintable(w->objectName() + u' ' +
                                QString::fromLatin1(w->metaObject()->className())));
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
            QVERIFY(face != nullptr);
            const QString name = face->text(QAccessible::Name);
            // QChar::isLetter is true for Chinese ideographs as well, so a Chinese name passes
            // while a name of symbols such as "▶" does not.
            const bool words =
                std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); });
            QVERIFY2(words, qPrintable(w->objectName() + QStringLiteral(": '") + name + u'\''));
        }
        // The play button is named by what it does now.
        auto *tools = view.findChild<QToolBar *>(QStringLiteral("tbResults"));
        QWidget *play =
            tools->widgetForAction(view.findChild<QAction *>(QStringLiteral("btnPlay")));
        view.playSelection(false);
        QCOMPARE(QAccessible::queryAccessibleInterface(play)->text(QAccessible::Name),
                 QStringLiteral("停止播放"));
        view.player().stop();
        QCOMPARE(QAccessible::queryAccessibleInterface(play)->text(QAccessible::Name),
                 QStringLiteral("播放选中的录音文件"));
    }

    // The default window at its default size, in either language (and, run a
    // second time, at 200 %): every command of the list's toolbar and the play
    // panel shows an icon and a short caption with the long text as its tip,
    // nothing spills into an overflow menu, the grid's columns show their
    // headers and their dates and numbers whole, and the options need no scrolling.
    void toolbarsAndColumnsFit_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("built-in Chinese") << false;
        QTest::newRow("English") << true;
    }
    void toolbarsAndColumnsFit()
    {
        QFETCH(bool, english);
        chooseLanguage(english);
        // The guard restores the built-in Chinese on every way out, a failed check included, so
        // later tests keep their Chinese texts.
        const auto restore = qScopeGuard([] { chooseLanguage(false); });
        QTemporaryDir folder;
        SystemSettings settings(folder.filePath(QStringLiteral("system.ini")),
                                folder.filePath(QStringLiteral("mailtemplate.txt")));
        SearchView view(dir_->path(), &settings, nullptr, true);
        FakeMixer mixer;
        view.setMixer(&mixer);
        view.setChannelCount(8);
        view.resize(1100, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.runSearch();
        view.table()->selectRow(0);
        view.playSelection(false);
        QVERIFY(view.playPanel()->isVisible());
        QCoreApplication::processEvents();

        // The list's toolbar: every command on the bar, none behind "»".
        auto *toolbar = view.findChild<QToolBar *>(QStringLiteral("tbResults"));
        QVERIFY(toolbar->toolButtonStyle() != Qt::ToolButtonIconOnly &&
                toolbar->toolButtonStyle() != Qt::ToolButtonTextOnly);
        auto *overflow = toolbar->findChild<QWidget *>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(overflow == nullptr || !overflow->isVisible());
        struct Command {
            QString name, caption, tip, statusTip;
            QIcon icon;
            QWidget *button;
        };
        QList<Command> commands;
        for (QAction *action : toolbar->actions()) {
            if (action->isSeparator())
                continue;
            commands.append({action->objectName(), action->text(), action->toolTip(),
                             action->statusTip(), action->icon(),
                             toolbar->widgetForAction(action)});
        }
        QVERIFY(commands.size() >= 7);
        // The play panel's buttons.
        auto *panel = view.playPanel();
        for (QToolButton *button : panel->findChildren<QToolButton *>()) {
            commands.append({button->objectName(), button->text(), button->toolTip(),
                             button->statusTip(), button->icon(), button});
        }
        // At least seven toolbar commands plus eleven play-panel buttons.
        QVERIFY(commands.size() >= 7 + 11);
        // A caption is short when no wider than twelve "M"s in the view's font.
        const int shortCaption = view.fontMetrics().horizontalAdvance(QStringLiteral("M")) * 12;
        for (const Command &c : commands) {
            const QByteArray what = (c.name + QStringLiteral(": ") + c.caption).toUtf8();
            QVERIFY2(!c.icon.isNull(), what.constData());
            QVERIFY2(!c.caption.isEmpty(), what.constData());
            QVERIFY2(view.fontMetrics().horizontalAdvance(c.caption) <= shortCaption,
                     what.constData());
            QVERIFY2(!c.tip.isEmpty() && c.statusTip == c.tip, what.constData());
            QVERIFY2(!english || !hasChinese(c.caption + c.tip), what.constData());
            QVERIFY2(c.button->isVisible(), what.constData());
            const QRect inView(c.button->mapTo(&view, QPoint(0, 0)), c.button->size());
            QVERIFY2(view.rect().contains(inView), what.constData());
            QVERIFY2(c.button->width() >= c.button->minimumSizeHint().width(), what.constData());
        }
        QVERIFY(view.minimumSizeHint().width() <= view.width());

        // The grid: each header whole, and the dates, times, numbers and
        // directions of the rows shown.
        QTableView *table = view.table();
        QHeaderView *header = table->horizontalHeader();
        // The header draws a margin on each side of its caption.
        const int margin =
            2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int c = 0; c < view.model().columnCount(); ++c) {
            const QString caption =
                view.model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            QVERIFY2(!caption.isEmpty() ||
                         !view.model().headerData(c, Qt::Horizontal, Qt::DecorationRole).isNull(),
                     qPrintable(QString::number(c)));
            QVERIFY2(table->columnWidth(c) >=
                         header->fontMetrics().horizontalAdvance(caption) + margin,
                     qPrintable(caption));
            const int id = view.model().columns()[size_t(c)].id;
            // These columns hold free text, so their widths are not checked against the rows.
            if (id == kColLineDescription || id == kColAgentName || id == kColNote)
                continue; // free text: as wide as the operator makes it
            for (int row = 0; row < view.model().rowCount(); ++row) {
                const QModelIndex cell = view.model().index(row, c);
                const QString text = cell.data().toString();
                const int icon = cell.data(Qt::DecorationRole).isNull()
                                     ? 0
                                     : table->style()->pixelMetric(QStyle::PM_SmallIconSize);
                // The six pixels leave room for the cell's own padding; an icon's width is added
                // when the cell shows one.
                QVERIFY2(table->columnWidth(c) >=
                             table->fontMetrics().horizontalAdvance(text) + icon + 6,
                         qPrintable(caption + QStringLiteral(": ") + text));
            }
        }

        // The search options at full height without a scroll bar.
        auto *scroll = view.panel()->findChild<QScrollArea *>(QStringLiteral("sbSearchParams"));
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        view.player().stop();
    }

    void positionDisplay_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("timeOfDay");
        QTest::addColumn<QString>("text");
        // 3 723 999 ms counts as 3723 whole seconds: 1 h 2 min 3 s.
        QTest::newRow("elapsed") << qint64(3723999) << QStringLiteral("09:59:58") << false
                                 << QStringLiteral("01:02:03");
        QTest::newRow("time of day")
            << qint64(3000) << QStringLiteral("09:59:58") << true << QStringLiteral("10:00:01");
        // The time of day wraps at midnight: 23:59:58 plus 5 s gives 00:00:03.
        QTest::newRow("past midnight")
            << qint64(5000) << QStringLiteral("23:59:58") << true << QStringLiteral("00:00:03");
        // A start with an hour of 25 and 70 seconds still yields a time, 00:10:01 after one
        // second.
        QTest::newRow("bad start hour")
            << qint64(1000) << QStringLiteral("25:10:70") << true << QStringLiteral("00:10:01");
    }
    void positionDisplay()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, start);
        QFETCH(bool, timeOfDay);
        QFETCH(QString, text);
        QCOMPARE(positionDisplayText(ms, start, timeOfDay), text);
    }

private:
    // A square wave of ±8000 with a 40-sample period keeps the same level throughout; a call for 3
    // seconds yields the 3000 ms recording the playback checks expect.
    static void writeWav(const QString &path, int seconds)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray wav = ls::testing::pcmWav8k(
            seconds * 16000, [](int i) { return qint16(i % 40 < 20 ? 8000 : -8000); });
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(wav);
    }

    // Replaced in init before each test, so each case starts from the unchanged fixture.
    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_MAIN(SearchViewTest)
#include "search_view_test.moc"
