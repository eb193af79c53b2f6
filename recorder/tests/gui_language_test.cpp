// Both languages in every window. The keys come from the sources themselves: every
// text key the recorder reads must have an English text in the shipped English
// file. A language file that lacks keys leaves the built-in Chinese texts in place
// (never an empty caption), and with English chosen the settings dialog, log viewer,
// column chooser, record property dialog, note dialog, search view and the small
// dialogs show no Chinese; back on the built-in language they are all Chinese
// again. Real windows on the offscreen platform.
#include "config/language_file.h"
#include "config/language_table.h"
#include "config/system_settings.h"
#include "dialogs/about_dialog.h"
#include "dialogs/disk_dialog.h"
#include "dialogs/lang_select_dialog.h"
#include "dialogs/log_viewer.h"
#include "dialogs/message_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "search/column_chooser.h"
#include "search/record_property_dialog.h"
#include "search/result_columns.h"
#include "search/search_panel.h"
#include "search/search_view.h"
#include "settings/settings_dialog.h"
#include "settings/settings_rules.h"
#include "shell/gui_texts.h"
#include "store/call_log_store.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <set>

using namespace ls;

namespace {

// Empty when LS_SOURCE_DIR is unset. initTestCase checks this first, because the key scan and the
// English file both read from the source tree.
QString sourceDir()
{
    return qEnvironmentVariable("LS_SOURCE_DIR");
}

// Every language key a source file of the recorder names (a string literal of one of
// the key families), with the files that name it.
std::map<QString, std::set<QString>> keysReadByTheCode()
{
    // Matches a quoted literal that is one of the listed family prefixes, then a dot, then letters
    // and digits, and captures it without the quotes: "Log.Onhook" gives Log.Onhook, while
    // "Log.On-hook" or "Other.Key" give nothing. The pattern is static, so it is compiled once.
    static const QRegularExpression key(
        QStringLiteral("\"((?:Log|MsgBox|Filter|Msg|Cause|Caption|Right|RecState|StartMode|Col|"
                       "App|RunItems|Encode|ColDev|Mon|DevState|Disk|ColDisk)\\.[A-Za-z0-9]+)\""));
    std::map<QString, std::set<QString>> keys;
    const QString root = sourceDir() + QStringLiteral("/recorder");
    // Walks every .cpp and .h file under recorder, in every subfolder.
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Test sources are skipped: this file itself names keys such as "Log.Offhook", and those
        // must not count as keys the recorder reads.
        if (path.contains(QStringLiteral("/tests/")))
            continue;
        QFile file(path);
        // A file that can't be opened is skipped silently; it adds no keys.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        // The file is kept relative to the scanned root: the root plus "/settings/x.cpp" becomes
        // "settings/x.cpp". The map and set hold each key once and each file once per key, in
        // sorted order.
        for (const QRegularExpressionMatch &m : key.globalMatch(text))
            keys[m.captured(1)].insert(path.mid(root.size() + 1));
    }
    return keys;
}

bool hasChinese(const QString &text)
{
    for (const QChar c : text) {
        // Returns at the first character found in a listed range, so one such character anywhere
        // is enough; plain ASCII text always gives false.
        const char16_t u = c.unicode();
        // CJK ideographs, CJK punctuation and the full-width forms ("：", "（").
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) ||
            (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// Every caption, hint, tab, list item and column header a window shows, as
// "object/what: text". Edit boxes are data and left out.
QStringList shownTexts(QWidget *window)
{
    // Each entry reads like "btnOK/text: OK". Empty texts are dropped, so a text that went blank
    // shortens the list instead of showing up as an entry.
    QStringList out;
    const auto add = [&](const QObject *o, const char *what, const QString &text) {
        if (!text.isEmpty())
            out << o->objectName() + u'/' + QLatin1String(what) + QStringLiteral(": ") + text;
    };
    add(window, "title", window->windowTitle());
    // findChildren searches recursively. The entries therefore follow the order of the object
    // tree, and two lists for the same window compare equal only when built in the same order.
    QList<QObject *> objects = window->findChildren<QObject *>();
    for (QObject *o : objects) {
        if (auto *label = qobject_cast<QLabel *>(o))
            add(o, "text", label->text());
        // The checks are separate ifs, not else-ifs, so one object can add several entries: a
        // button gives its text here and its tooltip below.
        if (auto *button = qobject_cast<QAbstractButton *>(o))
            add(o, "text", button->text());
        if (auto *group = qobject_cast<QGroupBox *>(o))
            add(o, "title", group->title());
        if (auto *widget = qobject_cast<QWidget *>(o))
            add(o, "hint", widget->toolTip());
        if (auto *action = qobject_cast<QAction *>(o)) {
            add(o, "text", action->text());
            add(o, "hint", action->toolTip());
        }
        if (auto *tabs = qobject_cast<QTabWidget *>(o)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(o, "tab", tabs->tabText(i));
        }
        // Editable combo boxes are skipped, like edit boxes, because their items are data.
        if (auto *combo = qobject_cast<QComboBox *>(o); combo && !combo->isEditable()) {
            for (int i = 0; i < combo->count(); ++i)
                add(o, "item", combo->itemText(i));
        }
        // Only the horizontal headers are read; the rows of a table hold data.
        if (auto *table = qobject_cast<QTableView *>(o); table && table->model()) {
            for (int i = 0; i < table->model()->columnCount(); ++i)
                add(o, "header",
                    table->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString());
        }
        if (auto *tree = qobject_cast<QTreeView *>(o); tree && tree->model()) {
            for (int i = 0; i < tree->model()->columnCount(); ++i)
                add(o, "header",
                    tree->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString());
        }
        // A list view has no column headers, so each row's first-column display text is taken
        // instead.
        if (auto *list = qobject_cast<QListView *>(o); list && list->model()) {
            for (int i = 0; i < list->model()->rowCount(); ++i)
                add(o, "item", list->model()->index(i, 0).data().toString());
        }
    }
    return out;
}

void writeFile(const QString &path, const QByteArray &content)
{
    // Creates the parent folders first, so nested paths such as Lang/English.ini can be written
    // into the empty temporary folder.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // On a failed open, QVERIFY records the failure and leaves this helper before anything is
    // written.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

// The language state is global and outlives each test, so every test sets the language it needs
// through choose or chooseBuiltIn instead of relying on the one before.
class LanguageWindowsTest : public QObject {
    Q_OBJECT

    // The windows under test, each made fresh with the language then chosen.
    using Open = std::function<QStringList()>;

private Q_SLOTS:
    // Builds one temporary folder for every test: a settings file, two daily logs, a database with
    // one call record, a full English file and a sparse one. It then records the built-in texts of
    // every window.
    void initTestCase()
    {
        QVERIFY2(!sourceDir().isEmpty(), "LS_SOURCE_DIR is not set");
        QVERIFY(dir_.isValid());
        const QString folder = dir_.path();
        writeFile(folder + QStringLiteral("/system/system.ini"), "[CommonInfo]\n");
        // Two daily log files give the log viewer something to list.
        writeFile(folder + QStringLiteral("/Logs/2024-05-06 Logs.txt"), "10:00:00 1\tstart\r\n");
        writeFile(folder + QStringLiteral("/Logs/2024-05-07 Logs.txt"), "10:00:00 1\tstart\r\n");
        settings_ =
            std::make_unique<SystemSettings>(folder + QStringLiteral("/system/system.ini"),
                                             folder + QStringLiteral("/system/mailtemplate.txt"));
        settings_->load();
        store_ = std::make_unique<CallLogStore>(folder);
        QDir().mkpath(store_->systemFolder());
        // The record is inserted into the store and is also what the record property dialog shows.
        // The note dialog case selects row 0 of a query, so it needs a row to be there.
        record_.Chan = 1;
        record_.LineID = QStringLiteral("Line 1");
        record_.CallType = kCallInbound;
        record_.StartDate = QDate::currentDate().toString(Qt::ISODate);
        record_.StartTime = QStringLiteral("10:00:00");
        record_.DuringTime = QStringLiteral("00:00:30");
        record_.CallerID = QStringLiteral("5551234");
        record_.WaveFilePath = QStringLiteral("day\\1.wav");
        // InsertCallLog is expected to return 0 for this record.
        QCOMPARE(store_->InsertCallLog(record_), 0);
        // The English file is copied from the source tree, so this test checks the file that
        // ships.
        writeFile(folder + QStringLiteral("/Lang/English.ini"), englishFile());
        // A file with a few keys only: everything else keeps its built-in text.
        writeFile(folder + QStringLiteral("/Lang/Sparse.ini"),
                  "[common]\nLog.Onhook=on-hook\n[TSysSettingsForm]\n.Caption=Sparse\n");
        // The built-in texts, before any file is loaded.
        for (const auto &[name, open] : windows())
            builtIn_[name] = open();
    }

    void cleanupTestCase()
    {
        // Puts the global language back to built-in, so nothing that runs after this test inherits
        // English.
        setBuiltInWindowTexts(true);
        RestoreLanguageDefaults();
    }

    void everyKeyTheCodeReadsHasAnEnglishText()
    {
        const auto keys = keysReadByTheCode();
        // The scan sees the families of the table and the windows' own keys.
        QVERIFY(keys.size() > languageTableKeys().size());
        // count() is 0 or 1 on a map, so this asserts that the scan found each table key in some
        // source file.
        for (const LanguageKey &k : languageTableKeys())
            QVERIFY2(keys.count(QString::fromUtf8(k.key)) == 1, k.key);
        // A sample of keys the windows use themselves, showing that the scan reaches window
        // sources and not only the table.
        for (const char *windowKey : {"RunItems.AnyUser", "Encode.GSM610", "ColDev.HWSerial",
                                      "Msg.LogFileName", "Col.Direction", "Msg.TotalRecord"})
            QVERIFY2(keys.count(QString::fromLatin1(windowKey)) == 1, windowKey);

        TLanguageFile english;
        english.load(dir_.filePath(QStringLiteral("Lang/English.ini")));
        QVERIFY(english.isLoaded());
        QStringList missing;
        for (const auto &[key, files] : keys) {
            // A key counts as missing when its English text is blank after trimming or still holds
            // Chinese. Each key is listed with the files that name it, such as "Msg.X
            // (a.cpp,b.h)".
            const QString text = english.getText(key);
            if (text.trimmed().isEmpty() || hasChinese(text))
                missing << key + QStringLiteral(" (") +
                               QStringList(files.begin(), files.end()).join(u',') + u')';
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }

    void aFileLackingKeysKeepsTheBuiltInTexts()
    {
        choose(QStringLiteral("Sparse"));
        // A key the sparse file gives takes the file's text, while Log.Offhook, which it lacks,
        // keeps its built-in text.
        QCOMPARE(LangText(u"Log.Onhook"), QStringLiteral("on-hook"));
        QCOMPARE(LangText(u"Log.Offhook"), QStringLiteral("[%s] 摘机"));
        // windowText falls back to the default passed in when the loaded file lacks the key.
        QCOMPARE(windowText("Msg.TotalRecord", QStringLiteral("built-in")),
                 QStringLiteral("built-in"));
        for (const auto &[name, open] : windows()) {
            QStringList texts = open();
            QStringList expected = builtIn_.at(name);
            QVERIFY(!expected.isEmpty());
            // The settings dialog title is the only text the sparse file changes. Both entries are
            // removed before comparing, and removeOne returning false also fails the check if that
            // entry is absent.
            if (name == QLatin1String("settings dialog")) {
                // The one text the sparse file gives.
                QVERIFY(texts.removeOne(QStringLiteral("TSysSettingsForm/title: Sparse")));
                QVERIFY(expected.removeOne(QStringLiteral("TSysSettingsForm/title: 系统设置")));
            }
            QCOMPARE(texts, expected);
        }
    }

    void englishWindowsShowNoChinese_data()
    {
        // One data row per window, so each window passes or fails on its own.
        QTest::addColumn<QString>("window");
        for (const auto &[name, open] : windows())
            QTest::newRow(qPrintable(name)) << name;
    }
    void englishWindowsShowNoChinese()
    {
        QFETCH(QString, window);
        choose(QStringLiteral("English"));
        const QStringList texts = windows().at(window)();
        QStringList left;
        for (const QString &text : texts) {
            if (hasChinese(text))
                left << text;
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
        // As many texts as in Chinese: none went blank.
        QCOMPARE(texts.size(), builtIn_.at(window).size());
    }

    // Back to the built-in language: the file stays loaded, yet every window opened
    // now is Chinese again, not half English.
    void builtInLanguageAfterEnglish()
    {
        choose(QStringLiteral("English"));
        // Switching back after English shows that a loaded file does not leave English texts
        // behind.
        chooseBuiltIn();
        QCOMPARE(LangText(u"MsgBox.OK"), QStringLiteral("确定"));
        for (const auto &[name, open] : windows())
            QCOMPARE(open(), builtIn_.at(name));
    }

    // The search view stays open while the operator changes the language.
    void openSearchViewFollowsTheLanguage()
    {
        // Starts in the built-in language, so the view is built with Chinese texts before the
        // switch.
        chooseBuiltIn();
        SearchView view(dir_.path(), settings_.get(), nullptr, true);
        view.show();
        // Running the query fills the result table, so its headers and actions are also checked.
        view.panel()->findChild<QPushButton *>(QStringLiteral("btnQuery"))->click();
        choose(QStringLiteral("English"));
        // The view already exists, so it only picks up the new language through this call.
        view.applyLanguage();
        QStringList left;
        for (const QString &text : shownTexts(&view)) {
            if (hasChinese(text))
                left << text;
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
        QCOMPARE(view.findChild<QAction *>(QStringLiteral("btnPlay"))->toolTip(),
                 QStringLiteral("Play the selected recording"));
    }

    void settingsListsTakeTheirItemsAndKeepTheChoice()
    {
        choose(QStringLiteral("English"));
        SettingsDialog dialog(*settings_, store_.get(),
                              dir_.filePath(QStringLiteral("system/mailtemplate.txt")),
                              QStringLiteral("/opt/linescribe/linescribe"), AutostartFolders{},
                              dir_.filePath(QStringLiteral("libvbx.ini")));
        auto *encoding = dialog.findChild<QComboBox *>(QStringLiteral("cbEncoding"));
        QCOMPARE(encoding->itemText(4), QStringLiteral("GSM 6.10"));
        // The language change refills the encoding list, yet the selected index still matches the
        // stored RecCompressMode.
        QCOMPARE(encoding->currentIndex(), settings_->values.RecCompressMode);
        auto *folderRule = dialog.findChild<QComboBox *>(QStringLiteral("cbFolderRule"));
        QCOMPARE(folderRule->count(), 3); // the third, hidden rule stays
        QCOMPARE(folderRule->itemText(0), QStringLiteral("A folder per day"));
        auto *mode = dialog.findChild<QComboBox *>(QStringLiteral("cbConnMode"));
        QCOMPARE(mode->itemText(1), QStringLiteral("Boxes connect to the PC"));
        auto *devices = dialog.findChild<QTableView *>(QStringLiteral("lvDevices"));
        QCOMPARE(devices->model()->headerData(4, Qt::Horizontal).toString(),
                 QStringLiteral("Serial number"));
    }

private:
    QByteArray englishFile() const
    {
        QFile file(sourceDir() + QStringLiteral("/recorder/lang/English.ini"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    void chooseBuiltIn()
    {
        // The same two steps as cleanupTestCase: built-in window texts on, then the language
        // defaults restored.
        setBuiltInWindowTexts(true);
        RestoreLanguageDefaults();
    }

    void choose(const QString &name)
    {
        // Built-in window texts are turned off before the file loads. ReloadLanguageTable then
        // runs only after the load has been verified.
        setBuiltInWindowTexts(false);
        // The name maps to Lang/<name>.ini in the temporary folder: "Sparse" reads
        // Lang/Sparse.ini.
        languageFile().load(dir_.filePath(QStringLiteral("Lang/") + name + QStringLiteral(".ini")));
        QVERIFY(languageFile().isLoaded());
        ReloadLanguageTable(languageFile());
    }

    std::map<QString, Open> windows()
    {
        const QString folder = dir_.path();
        std::map<QString, Open> w;
        w[QStringLiteral("settings dialog")] = [this, folder] {
            SettingsDialog dialog(*settings_, store_.get(),
                                  folder + QStringLiteral("/system/mailtemplate.txt"),
                                  QStringLiteral("/opt/linescribe/linescribe"), AutostartFolders{},
                                  folder + QStringLiteral("/libvbx.ini"));
            dialog.show();
            return shownTexts(&dialog);
        };
        w[QStringLiteral("log viewer")] = [folder] {
            LogViewer viewer(folder + QStringLiteral("/Logs"));
            viewer.show();
            return shownTexts(&viewer);
        };
        w[QStringLiteral("column chooser")] = [] {
            ColumnChooser chooser(initialVisibleColumns());
            chooser.show();
            return shownTexts(&chooser);
        };
        w[QStringLiteral("record property dialog")] = [this] {
            RecordPropertyDialog dialog(record_, *store_);
            dialog.show();
            return shownTexts(&dialog);
        };
        w[QStringLiteral("search view")] = [this, folder] {
            SearchView view(folder, settings_.get(), nullptr, true);
            view.show();
            view.panel()->findChild<QPushButton *>(QStringLiteral("btnQuery"))->click();
            return shownTexts(&view);
        };
        w[QStringLiteral("about box")] = [folder] {
            AboutDialog dialog(folder);
            dialog.show();
            return shownTexts(&dialog);
        };
        w[QStringLiteral("disk dialog")] = [this, folder] {
            DiskDialog dialog(*settings_, folder);
            dialog.show();
            return shownTexts(&dialog);
        };
        w[QStringLiteral("progress dialog")] = [] {
            ProgressDialog dialog;
            dialog.show();
            return shownTexts(&dialog);
        };
        w[QStringLiteral("language chooser")] = [] {
            LangSelectDialog dialog;
            dialog.show();
            return shownTexts(&dialog);
        };
        // The three small dialogs report as one entry, their lists joined in this order.
        w[QStringLiteral("confirmation dialogs")] = [] {
            ConfForm confirm;
            confirm.show();
            MultiConfForm multi;
            multi.show();
            MsgForm message;
            message.show();
            return shownTexts(&confirm) + shownTexts(&multi) + shownTexts(&message);
        };
        w[QStringLiteral("note dialog")] = [folder] {
            // The same query as the search view case, but with no settings object.
            SearchView view(folder, nullptr, nullptr, true);
            view.show();
            view.panel()->findChild<QPushButton *>(QStringLiteral("btnQuery"))->click();
            // Selecting the first row comes before the note action is checked for being enabled.
            view.table()->selectRow(0);
            QStringList texts;
            // The note dialog is modal: read it once it is up, then cancel it.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                if (dialog == nullptr)
                    return;
                poll.stop();
                texts = shownTexts(dialog);
                dialog->reject();
            });
            poll.start(10);
            auto *note = view.findChild<QAction *>(QStringLiteral("btnNote"));
            // When the action is missing or disabled, a one-entry marker list comes back and no
            // dialog is opened.
            if (note == nullptr || !note->isEnabled())
                return QStringList{QStringLiteral("no note action")};
            note->trigger();
            // By now the timer has filled texts from inside the modal loop.
            return texts;
        };
        return w;
    }

    // The temporary folder behind every path in this test, removed when the test object is
    // destroyed.
    QTemporaryDir dir_;
    std::unique_ptr<SystemSettings> settings_;
    std::unique_ptr<CallLogStore> store_;
    ACallLogInfo record_;
    // Window name to its texts in the built-in language, filled once in initTestCase.
    std::map<QString, QStringList> builtIn_;
};

QTEST_MAIN(LanguageWindowsTest)
#include "gui_language_test.moc"
