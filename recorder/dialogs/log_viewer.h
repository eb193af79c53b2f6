// The log viewer ("查看或打印日志"): the daily operation-log files of the Logs
// folder, opened with the desktop's program for text, printed through QPrinter
// (to a PDF file when the system has no printer), or deleted after a question.
#pragma once

#include <QDialog>

#include <functional>

class QTreeWidget;
class QPrinter;
class QPushButton;

namespace ls {

// Prints a log file's text; false when it cannot be read.
bool printLogFile(const QString &path, QPrinter &printer);

class LogViewer : public QDialog {
    Q_OBJECT
public:
    explicit LogViewer(const QString &logsFolder, QWidget *parent = nullptr);

    // Replace the confirmation and the message dialogs (tests).
    void setConfirm(std::function<bool(const QString &)> confirm) { confirm_ = std::move(confirm); }
    void setMessage(std::function<void(const QString &, const QString &)> message)
    {
        message_ = std::move(message);
    }

    void reload();
    QTreeWidget *list() const { return list_; }
    QStringList selectedPaths() const;

    void openSelected();
    void printSelected();
    // Deletes the selected files after the question; returns the rows removed. A
    // file that is still there afterwards keeps its row and is reported.
    int deleteSelected();

private:
    void updateButtons();

    QString folder_;
    QTreeWidget *list_;
    QPushButton *view_;
    QPushButton *print_;
    QPushButton *delete_;
    std::function<bool(const QString &)> confirm_;
    std::function<void(const QString &, const QString &)> message_;
};

} // namespace ls
