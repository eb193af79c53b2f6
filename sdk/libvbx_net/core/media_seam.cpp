/*
 * Keeps one copy of the media hook table, empty by default, and turns a channel's stream request
 * into a command on its board's queue.
 */
#include "media_seam.h"

#include "lib_state.h"
#include "net/command_queue.h"

#include <mutex>

namespace vbx {
namespace {
MediaHooks installedHooks;
} // namespace

void setMediaHooks(const MediaHooks *hooks)
{
    // Null resets every hook to null.
    installedHooks = hooks ? *hooks : MediaHooks{};
}

const MediaHooks &mediaHooks()
{
    return installedHooks;
}

int requestStream(int channel, bool start)
{
    if (!validChannel(channel))
        return -1;
    const Channel &c = lib().channels[channel];
    if (!validBoard(c.board))
        return -1;
    const int localPort = lib().boards[c.board].localPort.load();
    return queueCommand(
        c.board, wire::makeStreamCommand(start, static_cast<uint8_t>(c.indexInBoard), localPort));
}

} // namespace vbx
