// Board and channel parameters, serial numbers and versions.
#include "lib_state.h"
#include "net/command_queue.h"
#include "vbx_net.h"

#include <cstdio>
#include <cstring>

using namespace vbx;

namespace {

constexpr int kAddressTextSize = 20;
constexpr int kOtherClientTextSize = 30;
constexpr int kSerialMaxChars = 20;

int boardVersion(Board &board, int index)
{
    std::lock_guard<std::mutex> guard(board.lock);
    return board.version[index];
}

} // namespace

extern "C" {

int vbx_get_bd_param(int board, int id, void *out)
{
    // A null out gives -2 before the board is checked, even for a bad board number.
    if (!out)
        return -2;
    // The app kind is answered without a board check and without initialisation.
    if (id == VBX_BDPARAM_APPKIND) {
        const int kind = lib().appKind.load();
        std::memcpy(out, &kind, sizeof kind);
        return 0;
    }
    if (!validBoard(board))
        return -1;
    Board &b = lib().boards[board];
    char *text = static_cast<char *>(out);
    switch (id) {
    case VBX_BDPARAM_VERSION: {
        std::lock_guard<std::mutex> guard(b.lock);
        // The two version bytes are copied raw, with no terminator.
        std::memcpy(out, b.version, 2);
        return 0;
    }
    case VBX_BDPARAM_EMPTY:
        text[0] = '\0';
        return 0;
    case VBX_BDPARAM_ADDRESS: {
        std::lock_guard<std::mutex> guard(b.lock);
        copyText(text, kAddressTextSize, b.destAddr, sizeof b.destAddr);
        return 0;
    }
    case VBX_BDPARAM_CHANCOUNT:
        // The channel count is read from the board's configuration without taking the board lock.
        std::memcpy(out, &b.config.chanCount, sizeof(int));
        return 0;
    case VBX_BDPARAM_OTHER_CLIENT: {
        std::lock_guard<std::mutex> guard(b.lock);
        // The address is handed out once: it is emptied after copying, so the next call returns
        // empty text until it is set again. The port below is zeroed in the same way.
        copyText(text, kOtherClientTextSize, b.otherClientAddr, sizeof b.otherClientAddr);
        b.otherClientAddr[0] = '\0';
        return 0;
    }
    case VBX_BDPARAM_OTHER_CLIENT_PORT: {
        std::lock_guard<std::mutex> guard(b.lock);
        std::memcpy(out, &b.otherClientPort, sizeof(int));
        b.otherClientPort = 0;
        return 0;
    }
    default:
        return -3;
    }
}

int vbx_set_bd_param(int board, int id, const int *value)
{
    if (!value)
        return -1;
    switch (id) {
    case VBX_BDPARAM_WEBSERVER:
        if (!validBoard(board))
            return -1;
        queueCommand(
            board, wire::makeBareCommand(wire::command::kWebServerSwitch, 0, *value == 1 ? 1 : 0));
        return 0;
    case VBX_BDPARAM_CHANCMD18:
        // Here the value is a channel number and the board argument is not used. An invalid
        // channel is skipped, and 0 is still returned.
        if (validChannel(*value)) {
            const Channel &c = lib().channels[*value];
            queueCommand(c.board, wire::makeBareCommand(wire::command::kChannelCommand18,
                                                        static_cast<uint8_t>(c.indexInBoard)));
        }
        return 0;
    case VBX_BDPARAM_ENABLE: {
        if (!validBoard(board))
            return -1;
        Board &b = lib().boards[board];
        b.enabled.store(*value);
        if (*value == 0) {
            // A login under way is abandoned; one already sent may have reached
            // the box, so that board logs out as a connected one does. A state
            // change racing this one is caught by the supervisor's next pass.
            int state = b.state.load();
            if (state == kBoardConnected || state == kBoardAwaitingLogin)
                b.state.compare_exchange_strong(state, kBoardLost);
            else if (state == kBoardResolving)
                b.state.compare_exchange_strong(state, kBoardFailed);
        }
        return 0;
    }
    default:
        return -2;
    }
}

int vbx_get_ch_param(int channel, int id, int *out)
{
    // Unlike the board calls, this does not check initialisation. An invalid channel gives -2, and
    // a null out or any other id gives -3.
    if (!validChannel(channel))
        return -2;
    if (!out || id != VBX_CHPARAM_STATUS)
        return -3;
    *out = lib().channels[channel].statusByte.load();
    return 0;
}

int vbx_get_bd_sernum(int board, char *out)
{
    if (!lib().initialised.load() || !validBoard(board))
        return -1;
    if (!out)
        return -2;
    Board &b = lib().boards[board];
    std::lock_guard<std::mutex> guard(b.lock);
    // The buffer is taken as 21 bytes: up to 20 characters and a terminator.
    copyText(out, kSerialMaxChars + 1, b.serialNumber, sizeof b.serialNumber);
    return 0;
}

int vbx_get_bd_verinfo(int board, int kind, int format, char *out)
{
    if (!lib().initialised.load() || !validBoard(board))
        return -1;
    if (!out)
        return -2;
    if (kind != 1 && kind != 2)
        return -3;
    // Kind 1 reads version byte 1 and kind 2 reads byte 0, and the byte is split into nibbles. For
    // example, 0x23 gives high 2 and low 3.
    const int version = boardVersion(lib().boards[board], kind == 1 ? 1 : 0);
    const int high = (version >> 4) & 0x0F;
    const int low = version & 0x0F;
    if (format == 1) {
        out[0] = static_cast<char>(high);
        out[1] = static_cast<char>(low);
        out[2] = 0;
    } else if (kind == 1) {
        // For kind 1, the high nibble is printed as a letter: 0x23 gives 0x42, so the text is
        // "B.3".
        std::snprintf(out, 16, "%c.%d", high | 0x40, low);
    } else {
        std::snprintf(out, 16, "%d.%d", high, low);
    }
    return 0;
}

} // extern "C"
