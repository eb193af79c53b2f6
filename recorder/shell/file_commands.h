// The File menu's commands on the call log: backup, export of all records,
// import of records and export of all recordings. Each runs the store's
// operation on a worker thread while the window goes on (the engine keeps
// ticking), shows the progress window, asks the four-way question for existing
// files on the window's thread, and ends with the operation's message.
#pragma once

#include "dialogs/message_dialogs.h"

#include <QObject>
#include <QString>

class QWidget;

namespace ls {

class CallLogStore;
class SystemSettings;

// What a command shows at its end: the message dialog's title, text and icon.
struct CommandMessage {
    QString caption;
    QString text;
    MessageKind kind = MessageKind::Information;
};

class FileCommands : public QObject {
    Q_OBJECT
public:
    FileCommands(QWidget *window, CallLogStore &store, SystemSettings &settings,
                 QObject *parent = nullptr);

    // The menu commands: ask for files and folders where needed.
    void backup();
    void exportAllRecords();
    void importRecords();
    void exportAllRecordings();

    // The same on given paths (the commands' second half). Each returns the
    // message shown at the end.
    CommandMessage exportAllRecordsTo(const QString &target);
    CommandMessage importRecordsFrom(const QString &source);
    CommandMessage exportAllRecordingsTo(const QString &folder);

    bool busy() const { return busy_; }

private:
    QWidget *window_;
    CallLogStore &store_;
    SystemSettings &settings_;
    bool busy_ = false;
};

// "Text (*.dat)|*.dat|..." of a language file as a Qt file-dialog filter.
QString qtFileFilter(const QString &pipeFilter);

} // namespace ls
