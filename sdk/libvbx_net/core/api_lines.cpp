// The per-line calls: client messages to a line, verified numbers and digits,
// caller IDs and the line state.
#include "lib_state.h"
#include "net/command_queue.h"
#include "vbx_net.h"

#include <cstring>
#include <span>

using namespace vbx;

namespace {

bool usable(int channel)
{
    return lib().initialised.load() && openedChannel(channel);
}

constexpr int kCidTextSize = 64;
constexpr int kVerifyTextSize = 128;

} // namespace

extern "C" {

// The checks run in this order: an unusable channel gives -1, null data gives -2, a code outside
// 100..255 or a negative length gives -3, and a failed queue gives -4. A length above the wire
// limit is silently cut.
int vbx_send_ch_client_msg(int channel, int code, const char *data, int length)
{
    if (!usable(channel))
        return -1;
    if (!data)
        return -2;
    if (code < 100 || code > 255 || length < 0)
        return -3;
    const Channel &c = lib().channels[channel];
    const size_t bytes =
        std::min<size_t>(static_cast<size_t>(length), wire::kClientMessageMaxLength);
    const wire::Command command = wire::makeClientMessage(
        static_cast<uint8_t>(c.indexInBoard), code,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(data), bytes));
    return queueCommand(c.board, command) == 0 ? 0 : -4;
}

int vbx_get_ch_verifyinfo(int channel, int kind, char *out)
{
    if (!usable(channel))
        return -1;
    if (!out || (kind != 1 && kind != 2))
        return -2;
    Channel &c = lib().channels[channel];
    std::lock_guard<std::mutex> guard(c.lock);
    // Kind 2 gives the off-hook digits and kind 1 gives a caller ID, both under the channel lock.
    if (kind == 2) {
        copyText(out, kVerifyTextSize, c.offhookDigits, sizeof c.offhookDigits);
        return 0;
    }
    // The second slot wins when cidCount is not 1 and that slot holds text. For example, cidCount
    // 2 with slot 1 holding "123" returns "123"; otherwise slot 0 is returned.
    const char *slot = c.cidCount != 1 && c.cidSlot[1][0] != '\0' ? c.cidSlot[1] : c.cidSlot[0];
    copyText(out, kVerifyTextSize, slot, kCidTextSize);
    return 0;
}

int vbx_get_callerid2(int channel, char *out, int slot)
{
    if (!out)
        return -1;
    // out is emptied before the channel checks, so every later failure still leaves an empty text.
    out[0] = '\0';
    if (!usable(channel))
        return -1;
    if (slot != 0 && slot != 1)
        return -2;
    Channel &c = lib().channels[channel];
    // Only type 1 and trunk channels carry caller IDs; any other type gives -1.
    if (c.type != 1 && c.type != kChannelTypeTrunk)
        return -1;
    std::lock_guard<std::mutex> guard(c.lock);
    copyText(out, kCidTextSize, c.cidSlot[slot], sizeof c.cidSlot[slot]);
    return 0;
}

int vbx_get_callerid(int channel, char *out)
{
    return vbx_get_callerid2(channel, out, 0);
}

int vbx_get_ch_state(int channel, int *state)
{
    if (!usable(channel) || !state)
        return -1;
    *state = lib().channels[channel].lineState.load();
    return 0;
}

} // extern "C"
