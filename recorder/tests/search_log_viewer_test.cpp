// The log viewer on the offscreen platform: the list of daily files (sub-folders
// included, ".TXT" too), buttons by selection, delete after the question, and
// printing a file to PDF.
#include "dialogs/log_viewer.h"

#include <QDir>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace ls;

// Each slot builds its own temporary Logs folder and LogViewer, so the two cases share no files
// and can run in either order.
class LogViewerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsDeletesAndPrints()
    {
        QTemporaryDir dir;
        const QString logs = dir.filePath(QStringLiteral("Logs"));
        QDir().mkpath(logs + QStringLiteral("/old"));
        // Two daily logs, one in a sub-folder with an upper-case extension, and a notes.log that
        // must not be listed: the expected names hold just the two dated ones, without extension.
        const QStringList files{logs + QStringLiteral("/2024-05-06 Logs.txt"),
                                logs + QStringLiteral("/old/2023-01-01 Logs.TXT"),
                                logs + QStringLiteral("/notes.log")};
        for (const QString &path : files) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A Chinese line ending in CR LF gives the print step some content.
            file.write("10:00:00 消息\t程序启动\r\n");
        }

        LogViewer viewer(logs);
        QStringList asked;
        bool answer = false;
        // The hook stands in for the question box: it records every question and returns `answer`,
        // which is false at first, so the first delete is refused.
        viewer.setConfirm([&](const QString &text) {
            asked << text;
            return answer;
        });
        viewer.show();
        QTreeWidget *list = viewer.list();
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("日志文件名称"));
        QStringList names;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            names << list->topLevelItem(i)->text(0);
        // Sorted because row order is checked in newestDayFirst; here only which names appear
        // matters.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("2023-01-01 Logs"),
                                     QStringLiteral("2024-05-06 Logs")}));
        auto *remove = viewer.findChild<QPushButton *>(QStringLiteral("btnDelete"));
        auto *view = viewer.findChild<QPushButton *>(QStringLiteral("btnView"));
        // Nothing is selected yet, so both buttons must start disabled.
        QVERIFY(!remove->isEnabled() && !view->isEnabled());

        // Finds the row of the 2024 file, which is files[0], whatever order the list holds.
        const int newest =
            list->topLevelItem(0)->text(0).startsWith(QStringLiteral("2024")) ? 0 : 1;
        list->topLevelItem(newest)->setSelected(true);
        QVERIFY(remove->isEnabled() && view->isEnabled());

        const QString pdf = dir.filePath(QStringLiteral("log.pdf"));
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        QVERIFY(printLogFile(files[0], printer));
        QFile printed(pdf);
        QVERIFY(printed.open(QIODevice::ReadOnly));
        // The first five bytes show that a PDF was written; a missing file then makes printLogFile
        // return false.
        QVERIFY(printed.read(5) == "%PDF-");
        QVERIFY(!printLogFile(dir.filePath(QStringLiteral("missing.txt")), printer));

        // deleteSelected returns how many files it removed; with `answer` false it asks exactly
        // once and removes none.
        QCOMPARE(viewer.deleteSelected(), 0); // "否" keeps everything
        QCOMPARE(asked, QStringList{QStringLiteral("您确定要删除选中的记录吗?")});
        QVERIFY(QFile::exists(files[0]));
        answer = true;
        // With `answer` true the file goes, its row leaves, and with nothing selected the delete
        // button turns off again.
        QCOMPARE(viewer.deleteSelected(), 1);
        QVERIFY(!QFile::exists(files[0]));
        QVERIFY(QFile::exists(files[1]));
        QCOMPARE(list->topLevelItemCount(), 1);
        QVERIFY(!remove->isEnabled());

        // What cannot be deleted (here a folder now stands under the file's
        // name) stays listed and is reported; a file that vanished leaves the list.
        QStringList messages;
        // The message hook records caption and text instead of showing a box.
        viewer.setMessage([&](const QString &caption, const QString &text) {
            messages << caption + u'|' + text;
        });
        list->topLevelItem(0)->setSelected(true);
        QVERIFY(QFile::remove(files[1]));
        // A folder under the file's name makes the removal fail: 0 removed, the row stays, and one
        // error is reported.
        QVERIFY(QDir().mkdir(files[1]));
        QCOMPARE(viewer.deleteSelected(), 0);
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(messages, QStringList{QStringLiteral("错误|操作失败!")});
        QVERIFY(QDir().rmdir(files[1]));
        // With the folder gone nothing stands at the path; the delete counts 1 and the list
        // empties. `answer` is still true here.
        QCOMPARE(viewer.deleteSelected(), 1);
        QCOMPARE(list->topLevelItemCount(), 0);
    }

    // One file a day: the newest day is listed first, whatever folder holds it and
    // whatever order the file system gives.
    void newestDayFirst()
    {
        QTemporaryDir dir;
        const QString logs = dir.filePath(QStringLiteral("Logs"));
        QDir().mkpath(logs + QStringLiteral("/old"));
        // Dates are out of order and spread over both folders, with one .TXT, so the expected
        // descending order can only come from the viewer's sorting.
        for (const char *name :
             {"2024-05-06 Logs.txt", "old/2025-01-02 Logs.TXT", "2023-01-01 Logs.txt",
              "2024-12-31 Logs.txt", "old/2024-06-01 Logs.txt"}) {
            QFile file(logs + u'/' + QString::fromLatin1(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        LogViewer viewer(logs);
        QStringList names;
        for (int i = 0; i < viewer.list()->topLevelItemCount(); ++i)
            names << viewer.list()->topLevelItem(i)->text(0);
        QCOMPARE(names,
                 (QStringList{QStringLiteral("2025-01-02 Logs"), QStringLiteral("2024-12-31 Logs"),
                              QStringLiteral("2024-06-01 Logs"), QStringLiteral("2024-05-06 Logs"),
                              QStringLiteral("2023-01-01 Logs")}));
    }
};

QTEST_MAIN(LogViewerTest)
#include "search_log_viewer_test.moc"
