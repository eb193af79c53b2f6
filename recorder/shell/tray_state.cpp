/*
 * Derives the tray icon and tool tip from the number of recording lines and the alarm conditions.
 * chooseTrayStatus builds the tool tip from the title, a line saying recording or idle, and one
 * line per raised alarm. It then picks the state: any alarm line wins over recording, and
 * recording wins over idle. trayIconPath maps that state to a resource icon.
 */
#include "shell/tray_state.h"

#include "engine/alarm_mail.h"
#include "engine/channel_tables.h"
#include "engine/recording_engine.h"
#include "shell/gui_texts.h"

#include <QStringList>

namespace ls {

namespace {
// A long list of lines or folders is cut: a tool tip is a glance, the log has all.
constexpr qsizetype kMaxListChars = 80;

QString shortList(const QString &list)
{
    if (list.size() <= kMaxListChars)
        return list;
    // Keeps 79 characters and adds an ellipsis, so a cut list is exactly 80 characters long; for
    // example, a 100-character list becomes its first 79 characters plus the ellipsis.
    return list.left(kMaxListChars - 1) + QChar(0x2026);
}
} // namespace

int recordingLines(const ChannelTables &tables)
{
    int count = 0;
    // Only the first chanCount entries are looked at, and only those whose RecState is
    // kRecRecording count.
    for (int n = 0; n < tables.chanCount; ++n)
        count += tables.chans[static_cast<size_t>(n)].RecState == kRecRecording ? 1 : 0;
    return count;
}

QString trayIconPath(TrayState state)
{
    switch (state) {
    case TrayState::Recording:
        return QStringLiteral(":/icons/tray-recording.svg");
    case TrayState::Alarm:
        return QStringLiteral(":/icons/tray-alarm.svg");
    case TrayState::Idle:
        break;
    }
    // Idle, and any value outside the enum, falls through to the idle icon.
    return QStringLiteral(":/icons/tray-idle.svg");
}

TrayStatus chooseTrayStatus(int recordingLines, const AlarmConditions &alarms, const QString &title)
{
    QStringList lines{title};
    if (recordingLines > 0)
        lines << fillText(windowText("Msg.TrayRecording", QStringLiteral("正在录音的线路: %d")),
                          {QString::number(recordingLines)});
    else
        lines << windowText("Msg.TrayIdle", QStringLiteral("空闲，没有线路在录音"));

    QStringList alarmLines;
    if (alarms.boxesDown)
        alarmLines << fillText(windowText("Msg.TrayBoxesDown", QStringLiteral("设备未登录: %s")),
                               {shortList(alarms.boxes)});
    if (alarms.linesDisconnected)
        alarmLines << fillText(windowText("Msg.TrayLinesDown", QStringLiteral("线路断开: %s")),
                               {shortList(alarms.lines)});
    // Low space and a failed cleanup share one line: the cleanup note is appended to the text
    // giving the recordable megabytes.
    if (alarms.lowSpace || alarms.cleanupCannotFree) {
        QString text =
            fillText(windowText("Msg.TrayLowSpace", QStringLiteral("可录空间不足: %d MB")),
                     {QString::number(alarms.recordableMb)});
        if (alarms.cleanupCannotFree)
            text +=
                windowText("Msg.TrayCleanupCannotFree", QStringLiteral("，自动清理无法释放空间"));
        alarmLines << text;
    }
    if (alarms.foldersUnavailable)
        alarmLines << fillText(
            windowText("Msg.TrayFoldersUnavailable", QStringLiteral("录音文件夹不可用: %s")),
            {shortList(alarms.folders)});

    TrayStatus status;
    status.state = !alarmLines.isEmpty() ? TrayState::Alarm
                   : recordingLines > 0  ? TrayState::Recording
                                         : TrayState::Idle;
    status.iconPath = trayIconPath(status.state);
    status.toolTip = (lines + alarmLines).join(QLatin1Char('\n'));
    return status;
}

} // namespace ls
