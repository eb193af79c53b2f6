/*
 * Turns SIGTERM, SIGHUP and SIGINT into calls on the event loop. The handler writes the signal
 * number as one byte into a pipe, and a socket notifier on the read end reads that byte and calls
 * the caller's function.
 */
#include "shell/session_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ls {

namespace {

int signalPipe[2] = {-1, -1};

void onUnixSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

bool watchSessionSignals(QObject *context, std::function<void(int signal)> onSignal)
{
    // The pipe is made once and shared by every later call; a failed pipe2 leaves it unset.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [onSignal = std::move(onSignal)] {
                         char byte = 0;
                         if (::read(signalPipe[0], &byte, 1) == 1)
                             onSignal(byte);
                     });
    struct sigaction action {};
    action.sa_handler = onUnixSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int s : {SIGTERM, SIGHUP, SIGINT}) {
        if (::sigaction(s, &action, nullptr) != 0)
            return false;
    }
    return true;
}

} // namespace ls
