/*
 * Builds a read-only property dialog for one call record: one tab whose form has a label and value
 * row per field, an icon beside the call type, the recording path in a read-only line edit and the
 * note in a read-only text box. Every label and value is also appended to labels_ and values_ in
 * the same order, and valueOf searches those lists. applyWindowLanguage runs last, once all named
 * widgets exist.
 */
#include "search/record_property_dialog.h"

#include "search/result_columns.h"
#include "search/result_model.h"
#include "shell/gui_texts.h"
#include "store/call_log_store.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace ls {

RecordPropertyDialog::RecordPropertyDialog(const ACallLogInfo &r, CallLogStore &store,
                                           QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("RecordPropertyForm"));
    setProperty("languageSection", QStringLiteral("TRecPropForm"));
    setWindowTitle(QStringLiteral("属性"));
    const QString unknown = windowText("Msg.Unknown", QStringLiteral("未知"));
    const auto orUnknown = [&](const QString &text) { return text.isEmpty() ? unknown : text; };
    // Missed calls skip the file lookup, so their file and size rows stay empty.
    const bool missed = r.CallType == kCallMissed;
    const QString found =
        missed ? QString() : store.FindRecordingFile(r.WaveFilePath, LookupMode::WithBackups);
    QString file;
    QString size;
    if (!missed) {
        // When no file is found the stored path is shown and the size is unknown. The size is
        // whole KB rounded down: 5000 bytes shows "4 KB".
        file = found.isEmpty() ? r.WaveFilePath : found;
        size =
            found.isEmpty() ? unknown : QStringLiteral("%1 KB").arg(QFileInfo(found).size() / 1024);
    }
    // A call type outside the kCallInbound to kCallMissed range shows the unknown text.
    const bool knownType = r.CallType >= kCallInbound && r.CallType <= kCallMissed;
    struct Row {
        const char *name;
        const char *label;
        QString value;
    };
    const Row rows[] = {
        {"lblCallType", "呼叫类型 :", knownType ? directionText(r.CallType) : unknown},
        {"lblLineName", "线路名称 :", r.LineID},
        {"lblAgentID", "坐席工号 :", orUnknown(r.AgentID)},
        {"lblAgentName", "坐席名称 :", orUnknown(r.AgentName)},
        {"lblStartTime", "开始时间 :", r.StartDate + QStringLiteral("  ") + r.StartTime},
        {"lblDuration", "持续时间 :", r.DuringTime},
        {"lblCallerID", "主叫号码 :", orUnknown(r.CallerID)},
        {"lblCallerName", "主叫名称 :", orUnknown(r.CallerName)},
        {"lblDialed", "按键码 :", r.DTMF},
        {"lblFile", "录音文件 :", file},
        {"lblSize", "大小 :", size},
    };
    // The row labels are named so a language file can caption them.
    const auto rowLabel = [](QWidget *page, const char *name, const QString &text) {
        auto *label = new QLabel(text, page);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };

    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    auto *page = new QWidget(tabs);
    auto *form = new QFormLayout(page);
    for (const auto &[name, label, value] : rows) {
        labels_ << QString::fromUtf8(label);
        values_ << value;
        // Only the first row, the call type, gets the icon chosen from the call type.
        if (labels_.size() == 1) {
            auto *line = new QHBoxLayout;
            auto *icon = new QLabel(page);
            const int iconIndex = r.CallType == kCallInbound    ? 3
                                  : r.CallType == kCallOutbound ? 2
                                  : missed                      ? 4
                                                                : 5;
            icon->setPixmap(ResultListModel::recordIcon(iconIndex).pixmap(16, 16));
            line->addWidget(icon);
            line->addWidget(new QLabel(value, page), 1);
            form->addRow(rowLabel(page, name, labels_.last()), line);
        } else if (labels_.last() == QStringLiteral("录音文件 :")) {
            auto *edit = new QLineEdit(value, page);
            edit->setReadOnly(true);
            form->addRow(rowLabel(page, name, labels_.last()), edit);
        } else {
            form->addRow(rowLabel(page, name, labels_.last()), new QLabel(value, page));
        }
    }
    // The note row is added after the loop and appended to both lists, so valueOf finds it too.
    auto *note = new QPlainTextEdit(r.CNote, page);
    note->setReadOnly(true);
    form->addRow(rowLabel(page, "lblNote", QStringLiteral("备注 :")), note);
    labels_ << QStringLiteral("备注 :");
    values_ << r.CNote;
    page->setObjectName(QStringLiteral("tsGeneral"));
    page->setWindowTitle(QStringLiteral("常规    "));
    tabs->addTab(page, page->windowTitle());
    layout->addWidget(tabs);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    applyWindowLanguage(this);
}

// The first matching label wins, and an unknown label gives an empty string. The lists hold the
// texts given here, so recaptioned widgets do not change the lookup.
QString RecordPropertyDialog::valueOf(const QString &label) const
{
    const qsizetype at = labels_.indexOf(label);
    return at >= 0 ? values_.at(at) : QString();
}

} // namespace ls
