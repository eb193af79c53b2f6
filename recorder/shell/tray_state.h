// What the tray icon says about the recorder: an alarm (a box lost, a line that
// should record is disconnected, little recordable space, a recording folder
// unusable), else recording on some line, else idle. The picture and the tool
// tip (in the chosen language) follow from the state alone, so the main window
// touches the tray only when they change.
#pragma once

#include <QString>

namespace ls {

struct AlarmConditions;
struct ChannelTables;

enum class TrayState { Idle, Recording, Alarm };

struct TrayStatus {
    TrayState state = TrayState::Idle;
    QString iconPath; // a resource of linescribe.qrc
    QString toolTip;
    bool operator==(const TrayStatus &) const = default;
};

// The lines recording now.
int recordingLines(const ChannelTables &tables);

// The tray's picture and tool tip; `title` heads the tool tip.
TrayStatus chooseTrayStatus(int recordingLines, const AlarmConditions &alarms,
                            const QString &title);

// The picture of a state.
QString trayIconPath(TrayState state);

} // namespace ls
