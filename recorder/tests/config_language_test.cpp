/*
 * Tests the language table and TLanguageFile: the built-in texts, a loaded file replacing only the
 * keys it has, a section applied to a widget tree by object name and property, the load rules and
 * the remembered window, choosing a language, a GB18030 file and the listing of language files.
 * Each test starts and ends with RestoreLanguageDefaults, so the global table changed by
 * ReloadLanguageTable or chooseLanguage does not leak between tests. main creates a QApplication
 * because the tests build real widgets.
 */
#include "config/language_file.h"
#include "config/language_table.h"
#include "config/system_settings.h"
#include "text_codec.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <set>

using namespace ls;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Truncates any existing file so the test sees only these bytes. A failed ASSERT returns from
    // this helper only, not from the test.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A window shaped like the main window: named components in nested containers.
struct MainForm {
    QWidget window;
    QGroupBox *group = new QGroupBox(&window);
    QPushButton *search = new QPushButton(QStringLiteral("查询"), group);
    QLabel *label = new QLabel(QStringLiteral("录音路径: "), &window);
    QComboBox *combo = new QComboBox(&window);
    QCheckBox *check = new QCheckBox(&window);
    QPlainTextEdit *memo = new QPlainTextEdit(&window);
    QLineEdit *edit = new QLineEdit(&window);

    MainForm()
    {
        // The languageSection property names the section, TMainForm, that the tests' files use for
        // this window. Child object names match keys such as btnSearch.Caption, and search sits
        // inside group, so nested widgets must be found too.
        window.setProperty("languageSection", QStringLiteral("TMainForm"));
        group->setObjectName(QStringLiteral("groupSearch"));
        search->setObjectName(QStringLiteral("btnSearch"));
        label->setObjectName(QStringLiteral("lblPath"));
        combo->setObjectName(QStringLiteral("comboLang"));
        // One starting item lets the test see that an Items line replaces the list instead of
        // appending to it.
        combo->addItems({QStringLiteral("old")});
        check->setObjectName(QStringLiteral("chkAuto"));
        memo->setObjectName(QStringLiteral("memoNote"));
        edit->setObjectName(QStringLiteral("editName"));
        window.setWindowTitle(QStringLiteral("录音系统"));
    }
};

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Restored before and after each test, since several tests change the global table.
        RestoreLanguageDefaults();
    }
    void TearDown() override { RestoreLanguageDefaults(); }
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    // Each test writes its files in a fresh temporary folder, removed with the fixture.
    QTemporaryDir dir;
};

TEST_F(LanguageTest, TableHoldsTheBuiltInTexts)
{
    const auto keys = languageTableKeys();
    // 107 keys, all distinct and none with empty default text; 76 are in the Log family and 3 in
    // RecState, a family being the text before the first dot. An unknown key gives an empty
    // string.
    ASSERT_EQ(keys.size(), 107u);
    std::set<std::string> unique;
    std::map<std::string, int> families;
    for (const LanguageKey &k : keys) {
        unique.insert(k.key);
        const std::string key = k.key;
        families[key.substr(0, key.find('.'))]++;
        EXPECT_FALSE(std::string(k.defaultText).empty()) << key;
    }
    EXPECT_EQ(unique.size(), 107u);
    EXPECT_EQ(families["Log"], 76);
    EXPECT_EQ(families["RecState"], 3);
    EXPECT_EQ(LangText(u"Log.DevName"), QStringLiteral("通道%d"));
    EXPECT_EQ(LangText(u"Log.Information"), QStringLiteral("消息"));
    EXPECT_EQ(LangText(u"Col.CallUnknown"), QStringLiteral("未知"));
    EXPECT_EQ(LangText(u"No.SuchKey"), QString());
}

TEST_F(LanguageTest, ReloadKeepsTheBuiltInTextOfKeysTheFileLacks)
{
    writeFile(path("English.ini"), "[common]\r\nLog.Onhook=[%s] on-hook\r\nlog.ring=[%s] ring "
                                   "%d\r\nMsgBox.OK=\r\n");
    TLanguageFile file;
    file.load(path("English.ini"));
    ReloadLanguageTable(file);
    EXPECT_EQ(LangText(u"Log.Offhook"), QStringLiteral("[%s] 摘机"));
    EXPECT_EQ(LangText(u"Log.Onhook"), QStringLiteral("[%s] on-hook"));
    EXPECT_EQ(LangText(u"Log.Ring"), QStringLiteral("[%s] ring %d")); // keys ignore case
    EXPECT_EQ(LangText(u"Log.Information"), QStringLiteral("消息"));
    EXPECT_EQ(LangText(u"MsgBox.OK"), QStringLiteral("确定")); // an empty text is no caption
    // commonLines counts all three lines of [common], the empty one included.
    EXPECT_EQ(file.commonLines().size(), 3);
}

TEST_F(LanguageTest, ApplyToAWidgetTree)
{
    // Spaces around a name and a property are trimmed, and so is the trailing space of a value.
    // '|' splits Items and Lines, True and 0 set booleans, and names match regardless of case. An
    // empty value and an unknown property are ignored. The lblPath line after the unknown 'nobody'
    // is not applied, and TOtherForm does not touch this window.
    writeFile(path("English.ini"), "[common]\n"
                                   "App.Title=Recorder\n"
                                   "[TMainForm]\n"
                                   ".Caption=Call Recorder\n"
                                   "btnSearch.Caption=Search\n"
                                   " btnSearch . Hint =Find call records\n"
                                   "groupSearch.Caption=Search box\n"
                                   "lblPath.Caption=Recording path: \n"
                                   "comboLang.Items=English|中文\n"
                                   "chkAuto.Checked=True\n"
                                   "memoNote.Lines=first|second\n"
                                   "editName.Text=\n"
                                   "editName.NoSuchProperty=x\n"
                                   "BTNSEARCH.Enabled=0\n"
                                   "nobody.Caption=stop here\n"
                                   "lblPath.Caption=never applied\n"
                                   "[TOtherForm]\n"
                                   ".Caption=Other\n");
    MainForm form;
    form.edit->setText(QStringLiteral("kept"));
    TLanguageFile file;
    file.load(path("English.ini"));
    // setWindow applies the loaded file at once, without a separate apply call.
    file.setWindow(&form.window);

    EXPECT_EQ(form.window.windowTitle(), QStringLiteral("Call Recorder"));
    EXPECT_EQ(form.search->text(), QStringLiteral("Search"));
    EXPECT_EQ(form.search->toolTip(), QStringLiteral("Find call records"));
    EXPECT_EQ(form.group->title(), QStringLiteral("Search box"));
    EXPECT_EQ(form.label->text(), QStringLiteral("Recording path:"));
    ASSERT_EQ(form.combo->count(), 2);
    EXPECT_EQ(form.combo->itemText(0), QStringLiteral("English"));
    EXPECT_EQ(form.combo->itemText(1), QStringLiteral("中文"));
    EXPECT_TRUE(form.check->isChecked());
    EXPECT_EQ(form.memo->toPlainText(), QStringLiteral("first\nsecond"));
    EXPECT_EQ(form.edit->text(), QStringLiteral("kept")); // empty values are skipped
    EXPECT_FALSE(form.search->isEnabled());
    EXPECT_EQ(file.getText(QStringLiteral("App.Title")), QStringLiteral("Recorder"));
}

TEST_F(LanguageTest, ObjectPropertiesAreReportedAndSkipped)
{
    writeFile(path("x.ini"), "[TMainForm]\n.Icon=app.png\nbtnSearch.Caption=Go\n");
    MainForm form;
    TLanguageFile file;
    QStringList messages;
    // Messages are collected as 'title:text', so the exact report for the .Icon line, whose
    // property holds an object, can be compared; the line after it is still applied.
    file.setMessageHandler([&](const QString &text, const QString &title) {
        messages << title + QLatin1Char(':') + text;
    });
    file.load(path("x.ini"));
    file.apply(&form.window);
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "information:property kind=tkClass;Name=[QIcon] Not implement")});
    EXPECT_EQ(form.search->text(), QStringLiteral("Go"));
}

TEST_F(LanguageTest, LoadRulesAndTheLastWindow)
{
    writeFile(path("a.ini"), "[common]\nLog.Offhook=A\n[TMainForm]\nbtnSearch.Caption=A\n");
    writeFile(path("b.ini"), "[common]\nLog.Offhook=B\n[TMainForm]\nbtnSearch.Caption=B\n");
    MainForm form;
    TLanguageFile file;
    file.setWindow(&form.window); // nothing loaded yet: nothing applied
    EXPECT_EQ(form.search->text(), QStringLiteral("查询"));
    EXPECT_EQ(file.getText(QStringLiteral("Log.Offhook")), QString());

    file.load(path("a.ini"));
    EXPECT_EQ(form.search->text(), QStringLiteral("A")); // applied to the remembered window

    // Loading the current file again does nothing, not even a re-read.
    writeFile(path("a.ini"), "[common]\nLog.Offhook=changed\n");
    file.load(path("a.ini"));
    EXPECT_EQ(file.getText(QStringLiteral("Log.Offhook")), QStringLiteral("A"));

    // A missing file keeps the loaded one, and its name, in place.
    file.load(path("missing.ini"));
    EXPECT_EQ(file.fileName(), path("a.ini"));

    file.load(path("b.ini"));
    EXPECT_EQ(form.search->text(), QStringLiteral("B"));
    EXPECT_EQ(file.getText(QStringLiteral("Log.Offhook")), QStringLiteral("B"));
}

TEST_F(LanguageTest, ChoosingALanguage)
{
    writeFile(path("English.ini"),
              "[common]\nLog.Onhook=on-hook\n[TMainForm]\nbtnSearch.Caption=Search\n");
    MainForm form;
    TLanguageFile file;
    ASystemSettings settings;
    // An unknown language returns false and leaves the settings name and the table unchanged.
    EXPECT_FALSE(
        chooseLanguage(file, dir.path(), QStringLiteral("Deutsch"), &form.window, settings));
    EXPECT_EQ(settings.LangName, QString());
    EXPECT_EQ(LangText(u"Log.Onhook"), QStringLiteral("[%s] 挂机")); // nothing emptied

    ASSERT_TRUE(
        chooseLanguage(file, dir.path(), QStringLiteral("English"), &form.window, settings));
    EXPECT_EQ(settings.LangName, QStringLiteral("English"));
    EXPECT_EQ(form.search->text(), QStringLiteral("Search"));
    EXPECT_EQ(LangText(u"Log.Onhook"), QStringLiteral("on-hook"));
    EXPECT_EQ(LangText(u"Log.Offhook"), QStringLiteral("[%s] 摘机"));

    // Choosing the built-in name restores the built-in texts and stores that name in the settings.
    ASSERT_TRUE(chooseLanguage(file, dir.path(), builtInLanguageName(), &form.window, settings));
    EXPECT_EQ(settings.LangName, QStringLiteral("简体中文"));
    EXPECT_EQ(LangText(u"Log.Onhook"), QStringLiteral("[%s] 挂机"));
}

TEST_F(LanguageTest, Gb18030FileReadsCorrectly)
{
    const std::string utf8 = "[common]\r\nLog.Offhook=[%s] 摘机了\r\n[TMainForm]\r\n"
                             "btnSearch.Caption=查找记录\r\n";
    const std::string gb = encodeText(utf8, TextEncoding::Gb18030);
    // Checks that the encoding really changed the bytes, so the file read is not UTF-8.
    ASSERT_NE(gb, utf8);
    writeFile(path("中文.ini"), QByteArray(gb.data(), qsizetype(gb.size())));
    MainForm form;
    TLanguageFile file;
    file.load(path("中文.ini"));
    file.apply(&form.window);
    EXPECT_EQ(file.getText(QStringLiteral("Log.Offhook")), QStringLiteral("[%s] 摘机了"));
    EXPECT_EQ(form.search->text(), QStringLiteral("查找记录"));
}

TEST_F(LanguageTest, MenuListsEveryIniFileOfTheFolder)
{
    writeFile(path("English.ini"), "");
    writeFile(path("日本語.INI"), "");
    writeFile(path("notes.txt"), "");
    writeFile(path("English.ini.bak"), "");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub.ini")));
    // Only regular files ending in .ini, in any case, are listed, by base name. A .txt file, a
    // .ini.bak file and a folder named sub.ini are left out, and a missing folder gives an empty
    // list.
    EXPECT_EQ(languageFileCaptions(dir.path()),
              (QStringList{QStringLiteral("English"), QStringLiteral("日本語")}));
    EXPECT_TRUE(languageFileCaptions(path("missing")).isEmpty());
    EXPECT_EQ(languageFilePath(dir.path(), QStringLiteral("English")), path("English.ini"));
}

TEST_F(LanguageTest, DefaultFileBesideTheProgram)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("linescribe_language")));
    writeFile(path("linescribe_language/1033.ini"), "[common]\nMsgBox.OK=OK\n");
    TLanguageFile file;
    // The file is looked up as '<number>.ini' in the folder named after the program plus
    // '_language'. With no file for 2052 nothing is loaded; with 1033.ini present, its text is
    // read.
    file.loadSystemDefault(dir.path(), QStringLiteral("linescribe"), 2052);
    EXPECT_FALSE(file.isLoaded());
    file.loadSystemDefault(dir.path(), QStringLiteral("linescribe"), 1033);
    EXPECT_EQ(file.getText(QStringLiteral("MsgBox.OK")), QStringLiteral("OK"));
}

} // namespace

int main(int argc, char **argv)
{
    // The QApplication must exist before the tests build any widget.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
