/*
 * Runs the File menu commands. Each command returns at once while busy_ is set, asks its questions
 * on the window's thread, and then gives the store operation to runWithProgress. That runs the
 * operation on a worker thread under a cancelable progress dialog, and a message built from the
 * result is shown at the end. busy_ covers the run, because the window's event loop keeps handling
 * menus meanwhile.
 */
#include "shell/file_commands.h"

#include "config/language_table.h"
#include "config/system_settings.h"
#include "dialogs/message_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "engine/recording_engine.h"
#include "search/result_columns.h"
#include "store/file_ops.h"
#include "store/transfers.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>

namespace ls {

namespace {

// Runs `work` on a worker thread with the progress window up; the window's
// event loop (and with it the engine) runs meanwhile.
void runWithProgress(QWidget *window, const std::function<void(ProgressReporter &)> &work)
{
    ProgressDialog dialog(window);
    // Each operation stops cleanly between records: what is done so far is kept.
    dialog.setCancelable(true);
    dialog.start();
    DialogProgressReporter reporter(&dialog);
    // The worker quits this local loop with a queued call, which is delivered once the loop runs;
    // the window and engine keep working in the meantime.
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work(reporter);
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The loop is entered only while the work has not finished yet.
    if (!done)
        loop.exec();
    // The worker uses the dialog, reporter and loop by reference, so it is joined before they go
    // out of scope.
    worker.join();
    dialog.requestClose();
    dialog.close();
}

void show(QWidget *window, const CommandMessage &message)
{
    showMessage(window, message.caption, message.text, message.kind);
}

} // namespace

QString qtFileFilter(const QString &pipeFilter)
{
    const QStringList parts = pipeFilter.split(u'|');
    QStringList filters;
    // The parts are read as name and pattern pairs, and a trailing name without a pattern is
    // dropped. For example, "Text|*.txt;*.log" gives "Text (*.txt *.log)", and pairs are joined
    // with ";;".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(u';', u' ');
        const QString &name = parts[i];
        // "数据库文件(*.dat)" already names its pattern.
        filters << (name.contains(pattern) ? name : name + QStringLiteral(" (") + pattern + u')');
    }
    return filters.join(QStringLiteral(";;"));
}

FileCommands::FileCommands(QWidget *window, CallLogStore &store, SystemSettings &settings,
                           QObject *parent)
    : QObject(parent), window_(window), store_(store), settings_(settings)
{}

void FileCommands::backup()
{
    if (busy_)
        return;
    const QString folder = settings_.values.BackupPath;
    // Anything but Ready shows the plan's message as a warning and backs up nothing.
    const BackupPlan plan = checkBackup(store_, folder);
    if (plan.check != BackupCheck::Ready) {
        showMessage(window_, LangText(u"MsgBox.Alerting"), plan.message, MessageKind::Warning);
        return;
    }
    if (!askConfirmation(window_, fillText(LangText(u"Log.ConfirmBackup"),
                                           {QString::number(plan.recordsToBackUp)})))
        return;
    busy_ = true;
    BackupResult result;
    runWithProgress(window_, [&](ProgressReporter &p) { result = runBackup(store_, folder, p); });
    busy_ = false;
    // A result without a date leaves the stored last-backup date unchanged.
    if (!result.lastBackupDate.isEmpty())
        settings_.setLastBackupDate(result.lastBackupDate);
    // An error takes precedence and gets the error icon. When both texts are empty, no message is
    // shown.
    const QString text = result.error.isEmpty() ? result.message : result.error;
    if (!text.isEmpty())
        showMessage(window_, LangText(u"MsgBox.Alerting"), text,
                    result.error.isEmpty() ? MessageKind::Information : MessageKind::Error);
}

void FileCommands::exportAllRecords()
{
    if (busy_)
        return;
    QFileDialog dialog(window_, LangText(u"Log.SelectPathToSave"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(qtFileFilter(LangText(u"Filter.ExportRecords")));
    dialog.setDefaultSuffix(QStringLiteral("dat"));
    dialog.selectFile(QStringLiteral("Call Log"));
    // The overwrite question is ours: the live call log is refused before it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // A cancelled dialog or an empty selection ends the command silently.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString target = dialog.selectedFiles().constFirst();
    // The live call log path skips this question and goes straight to the export.
    if (QFileInfo::exists(target) && !samePath(target, store_.callLogPath()) &&
        !askConfirmation(window_, fillText(LangText(u"Log.ConfirmOverwrite"), {target})))
        return;
    show(window_, exportAllRecordsTo(target));
}

CommandMessage FileCommands::exportAllRecordsTo(const QString &target)
{
    // A text file holds the columns the operator chose for the result list, in
    // their order, under their fixed internal names.
    TextExportColumns columns;
    // Ids and headers are filled in the same order, one entry per visible column.
    for (const AColumnInfo &column : loadVisibleColumns(settings_.iniPath().toStdString())) {
        columns.ids << column.id;
        columns.headers << column.name;
    }
    busy_ = true;
    ExportResult result;
    // The file dialog asked before replacing an existing file.
    runWithProgress(window_, [&](ProgressReporter &p) {
        result = ls::exportAllRecords(store_, target, true, columns, p);
    });
    busy_ = false;
    CommandMessage message{LangText(u"MsgBox.Alerting"), result.message, MessageKind::Information};
    // Done gives information, DestPathInvalid a warning, and every other status an error.
    if (result.status == TransferStatus::DestPathInvalid)
        message.kind = MessageKind::Warning;
    else if (result.status != TransferStatus::Done)
        message.kind = MessageKind::Error;
    return message;
}

void FileCommands::importRecords()
{
    if (busy_)
        return;
    const QString source = QFileDialog::getOpenFileName(
        window_, QString(), QString(), qtFileFilter(LangText(u"Filter.ImportRecords")));
    // An empty name means the chooser was cancelled.
    if (!source.isEmpty())
        show(window_, importRecordsFrom(source));
}

CommandMessage FileCommands::importRecordsFrom(const QString &source)
{
    busy_ = true;
    ImportResult result;
    runWithProgress(window_,
                    [&](ProgressReporter &p) { result = ls::importRecords(store_, source, p); });
    busy_ = false;
    // Only a missing source file gets the error title; Failed keeps the alert title with an error
    // icon.
    switch (result.status) {
    case ImportStatus::Done:
        return {LangText(u"MsgBox.Alerting"), result.message, MessageKind::Information};
    case ImportStatus::FileNotExist:
        return {LangText(u"MsgBox.Error"), result.message, MessageKind::Error};
    case ImportStatus::Failed:
        return {LangText(u"MsgBox.Alerting"), result.message, MessageKind::Error};
    default: // refused or cancelled: nothing or part of it was imported
        return {LangText(u"MsgBox.Alerting"), result.message, MessageKind::Warning};
    }
}

void FileCommands::exportAllRecordings()
{
    if (busy_)
        return;
    const int count = countRecordingsToExport(store_);
    // When there are no recordings, the command warns and stops before asking for a folder.
    if (count <= 0) {
        showMessage(window_, LangText(u"MsgBox.Alerting"), LangText(u"Log.NoRecordingFiles"),
                    MessageKind::Warning);
        return;
    }
    if (!askConfirmation(window_,
                         fillText(LangText(u"Log.ConfirmExport"), {QString::number(count)})))
        return;
    // The folder is asked for only after the count is confirmed, and a cancelled chooser ends
    // without a message.
    const QString folder =
        QFileDialog::getExistingDirectory(window_, LangText(u"Log.SelectPathToSave"));
    if (!folder.isEmpty())
        show(window_, exportAllRecordingsTo(folder));
}

CommandMessage FileCommands::exportAllRecordingsTo(const QString &folder)
{
    busy_ = true;
    // The overwrite question is asked on the window's thread.
    const OverwriteQuestion ask = [this](const QString &target) {
        OverwriteAnswer answer = OverwriteAnswer::No;
        QMetaObject::invokeMethod(
            window_,
            [&] {
                answer =
                    askOverwrite(window_, fillText(LangText(u"Log.ConfirmOverwrite"), {target}));
            },
            Qt::BlockingQueuedConnection);
        return answer;
    };
    RecordingsExportResult result;
    runWithProgress(window_, [&](ProgressReporter &p) {
        result = ls::exportAllRecordings(store_, folder, ask, p);
    });
    busy_ = false;
    // The call log gave no recording at all: an error, titled so.
    if (result.status == TransferStatus::Failed)
        return {LangText(u"MsgBox.Error"), result.message, MessageKind::Error};
    // Any file that failed turns the final message into a warning.
    return {LangText(u"MsgBox.Alerting"), result.message,
            result.failed == 0 ? MessageKind::Information : MessageKind::Warning};
}

} // namespace ls
