// What the operator does with the selected records of the result list: delete
// (records and recordings), lock and unlock, note, save one or several
// recordings, mail. The questions and dialogs go through ActionPrompts, so the
// view shows real dialogs and the tests answer them.
//
// A change the store refuses leaves the list as it was and shows
// "Log.OperationFail"; a copy never destroys its source or an existing target
// before the new copy is complete.
#pragma once

#include "dialogs/message_dialogs.h"
#include "store/call_log_record.h"
#include "store/text_export.h"
#include "store/transfers.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ls {

class CallLogStore;
class RecordingPlayer;
class ResultListModel;

class ActionPrompts {
public:
    virtual ~ActionPrompts() = default;
    virtual void message(const QString &caption, const QString &text, MessageKind kind) = 0;
    virtual bool confirm(const QString &text) = 0;
    virtual OverwriteAnswer confirmOverwrite(const QString &text) = 0;
    // The chosen file to write, empty when cancelled. `filter` is in the
    // "name|pattern|name|pattern" form of the language texts.
    virtual QString saveFileName(const QString &suggestedName, const QString &filter,
                                 const QString &defaultSuffix) = 0;
    // The chosen folder, empty when cancelled.
    virtual QString folder(const QString &caption) = 0;
    // The edited note, nothing when cancelled.
    virtual std::optional<QString> editNote(const QString &note) = 0;
};

inline constexpr int kNoteMaxChars = 200;
inline constexpr int kNoteMaxBytes = 250; // of its GB18030 encoding

// The note as stored: at most 200 characters whose GB18030 encoding fits 250
// bytes, cut at a character boundary.
QString limitNote(const QString &note);

struct MailMessage {
    QString subject;
    QStringList body;
    QString attachment; // empty when the recording is not found
};
// Fills the first occurrence of each placeholder in the subject and each line.
MailMessage buildMail(const ACallLogInfo &record, const QString &subjectTemplate,
                      const QStringList &bodyTemplate, const QString &attachment);
// The xdg-email arguments of a mail.
QStringList xdgEmailArguments(const MailMessage &mail);
// The mail template: the lines of `path`, or the built-in template when missing.
QStringList loadMailTemplate(const QString &path);
QStringList builtInMailTemplate();

struct SaveOutcome {
    int copied = 0;
    int failed = 0;
    bool cancelled = false;
    QString message; // "Log.ExportFilesEnd1/2", also logged
};
// Copies the recordings of `records` into `folder`, keeping their day folders.
// Runs on any thread: `ask` decides about each existing target until an "all"
// answer; `progress` reports and may cancel between recordings.
SaveOutcome saveRecordings(CallLogStore &store, const std::vector<ACallLogInfo> &records,
                           const QString &folder, const OverwriteQuestion &ask,
                           ProgressReporter *progress);

class RecordActions {
public:
    RecordActions(CallLogStore &store, ResultListModel &model, ActionPrompts &prompts,
                  RecordingPlayer *player = nullptr);

    // Each takes rows of the model in list order. They return whether the
    // action went through (false when refused, cancelled or failed).
    bool deleteRecords(const std::vector<int> &rows);
    bool setLocked(const std::vector<int> &rows, bool locked);
    bool editNote(int row);
    bool saveOne(int row);
    // Returns the copied and failed counts.
    std::pair<int, int> saveSeveral(const std::vector<int> &rows);
    // The selected records into a ".dat" file, or a text file of `columns`.
    bool exportRecords(const std::vector<int> &rows, const TextExportColumns &columns);

private:
    void operationFailed();

    CallLogStore &store_;
    ResultListModel &model_;
    ActionPrompts &prompts_;
    RecordingPlayer *player_;
};

} // namespace ls
