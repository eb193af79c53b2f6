// The windowed program: the one-recorder-per-machine guard (a second start of
// the same user wakes the first and ends), the program folder, the main window, and SIGTERM, SIGHUP
// and SIGINT taken as the end of the session (recordings closed and stored).
#pragma once

#include <QString>

#include <string>

namespace ls {

// What decides where Qt opens the windows: the "-platform" argument, then
// QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY (null when not given).
struct DisplayEnvironment {
    const char *platformArgument = nullptr;
    const char *qpaPlatform = nullptr;
    const char *display = nullptr;
    const char *waylandDisplay = nullptr;
};

// Empty when the windows have somewhere to open (a display, or a platform such
// as offscreen that needs none); else why not, in a few words. Asks nothing of
// Qt, so a machine without a display is told so before Qt gives up on it.
std::string missingDisplay(const DisplayEnvironment &environment);

// Runs the recorder `instance` with its windows; `platformArgument` is the
// "-platform" argument or null. Without a display it says so on one line,
// suggests --headless and returns 1.
int runWindowedRecorder(int argc, char *argv[], const QString &instance,
                        const char *platformArgument = nullptr);

} // namespace ls
