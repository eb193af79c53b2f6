/*
 * Carries out the operator's actions on selected rows of the result list: deleting records with
 * their recordings, locking, editing notes, saving recordings and exporting records, plus free
 * helpers for note limits and mail text. RecordActions reads records from the model by row, asks
 * the store to change or find them, and sends every question and message through ActionPrompts.
 * The model is changed only after the store accepts a change. saveRecordings holds the batch copy
 * loop, and saveSeveral drives it with a prompt-based overwrite question and no progress reporter.
 */
#include "search/record_actions.h"

#include "config/language_table.h"
#include "config/operation_log.h"
#include "search/recording_player.h"
#include "search/result_columns.h"
#include "search/result_model.h"
#include "store/call_log_store.h"
#include "store/file_ops.h"
#include "store/store_texts.h"
#include "text_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ls {

namespace {

// Message box captions, looked up in the language table on each call.
QString alertingCaption()
{
    return LangText("MsgBox.Alerting");
}
QString errorCaption()
{
    return LangText("MsgBox.Error");
}

} // namespace

// Cuts to kNoteMaxChars UTF-16 units first, then walks the characters, encoding each one to
// GB18030 on its own and stopping before the one that would pass kNoteMaxBytes. A surrogate pair
// is one step of width 2, so it is never split. Example: with 200 characters that each encode to 2
// bytes, 125 characters reach exactly 250 bytes and the 126th would make 252, so 125 are kept.
QString limitNote(const QString &note)
{
    QString kept = note.left(kNoteMaxChars);
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < kept.size()) {
        const qsizetype width = kept.at(end).isHighSurrogate() && end + 1 < kept.size() ? 2 : 1;
        const std::string encoded =
            encodeText(kept.mid(end, width).toStdString(), TextEncoding::Gb18030);
        // The loop stops at the first character that overflows, so shorter characters after it are
        // not squeezed in.
        if (bytes + static_cast<qsizetype>(encoded.size()) > kNoteMaxBytes)
            break;
        bytes += static_cast<qsizetype>(encoded.size());
        end += width;
    }
    return kept.left(end);
}

// Fallback body lines for when no template file can be opened; they use the same %name%
// placeholders that buildMail fills, and each empty QString is a blank line.
QStringList builtInMailTemplate()
{
    return {QStringLiteral("这是电话录音系统生成的一个录音记录，附件是录音文件。"),
            QString(),
            QStringLiteral("    日期：%date%"),
            QStringLiteral("    时间：%time%"),
            QStringLiteral("    线路：%line%"),
            QStringLiteral("    座席：%agent%"),
            QStringLiteral("    主叫：%cid%"),
            QStringLiteral("    主叫姓名：%callername%"),
            QStringLiteral("    按键码：%dtmf%"),
            QStringLiteral("    持续时间：%during%"),
            QString(),
            QStringLiteral("打开附件，可以播放该录音文件。")};
}

// Only a file that cannot be opened falls back to the built-in template; a file that opens is used
// as it is, even if it yields few or no lines.
QStringList loadMailTemplate(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return builtInMailTemplate();
    const std::string text = decodeText(file.readAll().toStdString());
    QStringList lines = QString::fromStdString(text).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // Stripping a trailing CR makes CRLF files give the same lines as LF files.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // A final newline would otherwise add an empty last body line; only that one is dropped, so
    // blank lines before it stay.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

MailMessage buildMail(const ACallLogInfo &r, const QString &subjectTemplate,
                      const QStringList &bodyTemplate, const QString &attachment)
{
    // One entry per placeholder, each filled straight from the record; %direction% gets the text
    // of the call type.
    const std::pair<QString, QString> fields[] = {
        {QStringLiteral("%direction%"), directionText(r.CallType)},
        {QStringLiteral("%date%"), r.StartDate},
        {QStringLiteral("%time%"), r.StartTime},
        {QStringLiteral("%line%"), r.LineID},
        {QStringLiteral("%agentid%"), r.AgentID},
        {QStringLiteral("%agent%"), r.AgentName},
        {QStringLiteral("%cid%"), r.CallerID},
        {QStringLiteral("%callername%"), r.CallerName},
        {QStringLiteral("%dtmf%"), r.DTMF},
        {QStringLiteral("%during%"), r.DuringTime},
        {QStringLiteral("%comment%"), r.CNote},
    };
    const auto fill = [&](QString text) {
        for (const auto &[placeholder, value] : fields) {
            // Only the first occurrence is replaced, so a second "%date%" in the same text stays
            // literal.
            const qsizetype at = text.indexOf(placeholder);
            if (at >= 0)
                text.replace(at, placeholder.size(), value);
        }
        return text;
    };
    MailMessage mail;
    mail.subject = fill(subjectTemplate);
    for (const QString &line : bodyTemplate)
        mail.body.append(fill(line));
    mail.attachment = attachment;
    return mail;
}

// The body lines are joined with newlines into one --body argument, and --attach is added only for
// a nonempty attachment, so a missing recording still gives a mail without one.
QStringList xdgEmailArguments(const MailMessage &mail)
{
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), mail.subject,
                     QStringLiteral("--body"), mail.body.join(QLatin1Char('\n'))};
    if (!mail.attachment.isEmpty())
        args << QStringLiteral("--attach") << mail.attachment;
    return args;
}

RecordActions::RecordActions(CallLogStore &store, ResultListModel &model, ActionPrompts &prompts,
                             RecordingPlayer *player)
    : store_(store), model_(model), prompts_(prompts), player_(player)
{}

// The single failure message used whenever the store refuses a change.
void RecordActions::operationFailed()
{
    prompts_.message(errorCaption(), LangText("Log.OperationFail"), MessageKind::Error);
}

// The whole batch is refused before any question if any selected record is locked (VIFlag
// nonzero), so a mixed selection deletes nothing.
bool RecordActions::deleteRecords(const std::vector<int> &rows)
{
    if (rows.empty())
        return false;
    for (const int row : rows) {
        if (model_.record(row).VIFlag != 0) {
            prompts_.message(alertingCaption(), LangText("Log.DeleteLockAlert"),
                             MessageKind::Warning);
            return false;
        }
    }
    const QString question =
        rows.size() == 1 ? LangText("Log.ConfirmDelRecord")
                         : storeText("Log.ConfirmDelRecords", {QString::number(rows.size())});
    if (!prompts_.confirm(question))
        return false;

    std::vector<int> deleted;
    for (const int row : rows) {
        const ACallLogInfo &r = model_.record(row);
        // The recording is resolved before the record is deleted, with LiveOnly lookup, unlike the
        // save paths that use WithBackups.
        const QString file = store_.FindRecordingFile(r.WaveFilePath, LookupMode::LiveOnly);
        if (!store_.DeleteCallLog(r.ID))
            continue; // the row stays, and so does its recording
        deleted.push_back(row);
        // Missed calls have no recording to remove, and an empty path means none was found; in
        // both cases the record still counts as deleted.
        if (r.CallType == kCallMissed || file.isEmpty())
            continue;
        // A recording open in the player is closed before its file is removed.
        if (player_ != nullptr && samePath(player_->mediaPath(), file))
            player_->close();
        // A file that cannot be removed is only logged; its record is already gone and stays
        // counted as deleted.
        if (!QFile::remove(file))
            WriteLog(storeText("Log.DeleteFileFail", {file}), LogError);
    }
    // Rows leave the model in one call after the loop, so the row numbers read inside the loop
    // keep pointing at the same records.
    model_.removeRecords(deleted);
    WriteLog(storeText("Log.DeleteCount", {QString::number(deleted.size())}), LogAlerting);
    // Partial success keeps what was deleted but still reports failure: with 3 rows and one
    // refused by the store, the log says 2, the failure message shows and false is returned.
    if (deleted.size() != rows.size()) {
        operationFailed();
        return false;
    }
    return true;
}

// Rows already in the wanted state are skipped without a store call. A refusal leaves that row as
// it was and the loop goes on; the failure message shows once at the end. An empty selection
// returns true and shows nothing.
bool RecordActions::setLocked(const std::vector<int> &rows, bool locked)
{
    const int value = locked ? 1 : 0;
    bool allStored = true;
    for (const int row : rows) {
        ACallLogInfo &r = model_.record(row);
        if ((r.VIFlag != 0) == locked)
            continue;
        if (!store_.SetCallLogFlag(FlagScope::OneRecord, r.ID, CallLogFlag::Lock, value)) {
            allStored = false;
            continue;
        }
        r.VIFlag = value;
        model_.recordChanged(row);
    }
    if (!allStored)
        operationFailed();
    return allStored;
}

// The record ID is taken before the modal editor so the later check can tell whether the row still
// holds the same record.
bool RecordActions::editNote(int row)
{
    if (row < 0 || row >= model_.rowCount())
        return false;
    const int id = model_.record(row).ID;
    const std::optional<QString> edited = prompts_.editNote(model_.record(row).CNote.trimmed());
    if (!edited)
        return false;
    // The dialog is modal but the list may have been searched again meanwhile.
    if (row >= model_.rowCount() || model_.record(row).ID != id)
        return false;
    // Trimming before limiting keeps leading and trailing spaces from using the byte budget; the
    // model gets the same limited text that was stored.
    const QString note = limitNote(edited->trimmed());
    if (!store_.SetCallLogNote(id, note)) {
        operationFailed();
        return false;
    }
    model_.record(row).CNote = note;
    model_.recordChanged(row);
    return true;
}

// The recording is looked up including backups, and the suggested name is the found file's own
// name.
bool RecordActions::saveOne(int row)
{
    const ACallLogInfo &r = model_.record(row);
    const QString source = store_.FindRecordingFile(r.WaveFilePath, LookupMode::WithBackups);
    if (source.isEmpty()) {
        prompts_.message(errorCaption(), storeText("Log.CantFindFile", {r.WaveFilePath}),
                         MessageKind::Error);
        return false;
    }
    const QString target = prompts_.saveFileName(QFileInfo(source).fileName(),
                                                 QStringLiteral("Windows Wav File(*.wav)|*.wav"),
                                                 QStringLiteral("wav"));
    if (target.isEmpty())
        return false;
    // A target equal to the source is rejected before the overwrite question, so the operator is
    // never asked to overwrite the source.
    if (samePath(source, target)) {
        // Saving a recording onto itself would only risk it.
        prompts_.message(errorCaption(),
                         storeText("Log.CopyFileFail", {QFileInfo(source).fileName()}),
                         MessageKind::Error);
        return false;
    }
    if (QFileInfo::exists(target) && !prompts_.confirm(storeText("Log.ConfirmOverwrite", {target})))
        return false;
    if (copyFileSafely(source, target, true) != CopyResult::Copied) {
        prompts_.message(errorCaption(),
                         storeText("Log.CopyFileFail", {QFileInfo(source).fileName()}),
                         MessageKind::Error);
        return false;
    }
    return true;
}

// Cancel is checked before each recording, so a started copy completes. Progress is i*100/size
// before each record: 4 records report 0, 25, 50 and 75. Targets keep the stored relative path
// under `folder`, with folders created as needed. The final message counts against all selected
// records: 5 selected and a cancel after 2 copies gives failed 0 but the ExportFilesEnd2 text with
// 5 and 2.
SaveOutcome saveRecordings(CallLogStore &store, const std::vector<ACallLogInfo> &records,
                           const QString &folder, const OverwriteQuestion &ask,
                           ProgressReporter *progress)
{
    SaveOutcome outcome;
    std::optional<OverwriteAnswer> forAll;
    const QString caption = LangText("Log.OnExportingFiles");
    for (size_t i = 0; i < records.size(); ++i) {
        if (progress != nullptr) {
            if (progress->cancelRequested()) {
                outcome.cancelled = true;
                break;
            }
            progress->progress(caption, static_cast<int>(i * 100 / records.size()));
        }
        const ACallLogInfo &r = records[i];
        const QString source = store.FindRecordingFile(r.WaveFilePath, LookupMode::WithBackups);
        if (source.isEmpty()) {
            WriteLog(storeText("Log.CantFindFile", {storedFileNamePart(r.WaveFilePath)}), LogError);
            ++outcome.failed;
            continue;
        }
        const QString target = joinStoredPath(folder, r.WaveFilePath);
        const QString targetFolder = QFileInfo(target).absolutePath();
        // An empty joined path or a folder that cannot be created counts as a failure, not a stop.
        if (target.isEmpty() || !QDir().mkpath(targetFolder)) {
            WriteLog(storeText("Log.CreateFolderFail", {targetFolder}), LogError);
            ++outcome.failed;
            continue;
        }
        if (samePath(source, target)) {
            WriteLog(storeText("Log.CopyFileFail", {QFileInfo(source).fileName()}), LogError);
            ++outcome.failed;
            continue;
        }
        if (QFileInfo::exists(target)) {
            // With no remembered all-answer the Yes default is replaced by the question's answer;
            // a remembered YesToAll or NoToAll is reused without asking.
            OverwriteAnswer answer = forAll.value_or(OverwriteAnswer::Yes);
            if (!forAll) {
                answer = ask(target);
                if (answer == OverwriteAnswer::YesToAll || answer == OverwriteAnswer::NoToAll)
                    forAll = answer;
            }
            // Declining an overwrite counts as failed, so it makes the final message the
            // ExportFilesEnd2 form.
            if (answer == OverwriteAnswer::No || answer == OverwriteAnswer::NoToAll) {
                ++outcome.failed;
                continue;
            }
        }
        if (copyFileSafely(source, target, true) == CopyResult::Copied) {
            ++outcome.copied;
        } else {
            WriteLog(storeText("Log.CopyFileFail", {QFileInfo(source).fileName()}), LogError);
            ++outcome.failed;
        }
    }
    // Recordings a cancel left out count as not saved.
    const int selected = static_cast<int>(records.size());
    outcome.message = outcome.copied == selected
                          ? storeText("Log.ExportFilesEnd1", {QString::number(outcome.copied)})
                          : storeText("Log.ExportFilesEnd2",
                                      {QString::number(selected), QString::number(outcome.copied)});
    WriteLog(outcome.message, LogAlerting);
    return outcome;
}

// Picks a folder, then copies with no progress reporter, so the batch cannot be cancelled. A
// cancelled folder choice returns {0, 0} without a message. The result is shown as information
// only when nothing failed.
std::pair<int, int> RecordActions::saveSeveral(const std::vector<int> &rows)
{
    const QString folder = prompts_.folder(LangText("Log.SelectPathToSave"));
    if (folder.isEmpty())
        return {0, 0};
    std::vector<ACallLogInfo> records;
    // The records are copied out of the model so the batch works on its own list.
    for (const int row : rows)
        records.push_back(model_.record(row));
    const SaveOutcome outcome = saveRecordings(
        store_, records, folder,
        [this](const QString &target) {
            return prompts_.confirmOverwrite(storeText("Log.ConfirmOverwrite", {target}));
        },
        nullptr);
    prompts_.message(alertingCaption(), outcome.message,
                     outcome.failed == 0 ? MessageKind::Information : MessageKind::Warning);
    return {outcome.copied, outcome.failed};
}

// Writing onto the store's own call log file is refused when it exists, and any other existing
// file needs the operator's consent first.
bool RecordActions::exportRecords(const std::vector<int> &rows, const TextExportColumns &columns)
{
    if (rows.empty())
        return false;
    const QString target = prompts_.saveFileName(
        QStringLiteral("Call Log"), LangText("Filter.ExportRecords"), QStringLiteral("dat"));
    if (target.isEmpty())
        return false;
    const bool exists = QFileInfo::exists(target);
    if (exists && samePath(target, store_.callLogPath())) {
        prompts_.message(alertingCaption(), storeText("Log.DestPathInvalid"), MessageKind::Warning);
        return false;
    }
    if (exists && !prompts_.confirm(storeText("Log.ConfirmOverwrite", {target})))
        return false;
    std::vector<ACallLogInfo> records;
    records.reserve(rows.size());
    for (const int row : rows)
        records.push_back(model_.record(row));
    // A short export on the window's thread, without a progress window.
    class : public ProgressReporter {
        // Progress reports are discarded.
        void progress(const QString &, int) override {}
    } quiet;
    // The operator agreed to overwrite: the file ends up with the selected records only.
    const ExportResult result = exportSelectedRecords(store_, records, target, exists,
                                                      ExistingDatFile::Replace, columns, quiet);
    if (result.status == TransferStatus::Done)
        return true;
    prompts_.message(errorCaption(), result.message, MessageKind::Error);
    return false;
}

} // namespace ls
