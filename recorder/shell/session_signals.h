// SIGTERM, SIGHUP and SIGINT end a session cleanly. The handler only writes the
// signal's number into a pipe; `onSignal` runs from the event loop of
// `context`'s thread, where closing recordings and storing records is safe.
#pragma once

#include <QObject>

#include <functional>

namespace ls {

// False when the pipe or a handler cannot be set up.
bool watchSessionSignals(QObject *context, std::function<void(int signal)> onSignal);

} // namespace ls
