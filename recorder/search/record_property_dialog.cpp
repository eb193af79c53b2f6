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
#include <QTabWidget>
#include <QVBoxLayout>

namespace ls {

RecordPropertyDialog::RecordPropertyDialog(const ACallLogInfo &r, CallLogStore &store,
                                           QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("RecordPropertyForm"));
    setWindowTitle(QStringLiteral("属性"));
    const QString unknown = windowText("Msg.Unknown", QStringLiteral("未知"));
    const auto orUnknown = [&](const QString &text) { return text.isEmpty() ? unknown : text; };
    const bool missed = r.CallType == kCallMissed;
    const QString found =
        missed ? QString() : store.FindRecordingFile(r.WaveFilePath, LookupMode::WithBackups);
    QString file;
    QString size;
    if (!missed) {
        file = found.isEmpty() ? r.WaveFilePath : found;
        size =
            found.isEmpty() ? unknown : QStringLiteral("%1 KB").arg(QFileInfo(found).size() / 1024);
    }
    const bool knownType = r.CallType >= kCallInbound && r.CallType <= kCallMissed;
    const std::pair<const char *, QString> rows[] = {
        {"呼叫类型 :", knownType ? directionText(r.CallType) : unknown},
        {"线路名称 :", r.LineID},
        {"坐席工号 :", orUnknown(r.AgentID)},
        {"坐席名称 :", orUnknown(r.AgentName)},
        {"开始时间 :", r.StartDate + QStringLiteral("  ") + r.StartTime},
        {"持续时间 :", r.DuringTime},
        {"主叫号码 :", orUnknown(r.CallerID)},
        {"主叫名称 :", orUnknown(r.CallerName)},
        {"按键码 :", r.DTMF},
        {"录音文件 :", file},
        {"大小 :", size},
    };

    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    auto *page = new QWidget(tabs);
    auto *form = new QFormLayout(page);
    for (const auto &[label, value] : rows) {
        labels_ << QString::fromUtf8(label);
        values_ << value;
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
            form->addRow(labels_.last(), line);
        } else if (labels_.last() == QStringLiteral("录音文件 :")) {
            auto *edit = new QLineEdit(value, page);
            edit->setReadOnly(true);
            form->addRow(labels_.last(), edit);
        } else {
            form->addRow(labels_.last(), new QLabel(value, page));
        }
    }
    auto *note = new QPlainTextEdit(r.CNote, page);
    note->setReadOnly(true);
    form->addRow(QStringLiteral("备注 :"), note);
    labels_ << QStringLiteral("备注 :");
    values_ << r.CNote;
    tabs->addTab(page, QStringLiteral("常规    "));
    layout->addWidget(tabs);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString RecordPropertyDialog::valueOf(const QString &label) const
{
    const qsizetype at = labels_.indexOf(label);
    return at >= 0 ? values_.at(at) : QString();
}

} // namespace ls
