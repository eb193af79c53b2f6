/*
 * Keeps one ring of packed commands per board. queueCommand packs a wire::Command into 16-bit
 * words and writes them under the board's command lock; takeCommand reads the oldest one back out
 * as a datagram. Until createCommandRings has run, queueCommand returns -1.
 */
#include "command_queue.h"

#include "lib_log.h"
#include "lib_state.h"

#include <cstring>
#include <span>

namespace vbx {
namespace {
// The rings count in 16-bit words, so one command takes this many ring entries.
constexpr size_t kWordsPerCommand = wire::kCommandSize / sizeof(uint16_t);
} // namespace

bool createCommandRings()
{
    for (Board &board : lib().boards) {
        std::lock_guard<std::mutex> guard(board.commandLock);
        // A failed allocation stops here and returns false, leaving the rings of earlier boards
        // allocated.
        if (!board.commands.allocate(kCommandSlots * kWordsPerCommand))
            return false;
    }
    return true;
}

void freeCommandRings()
{
    for (Board &board : lib().boards) {
        std::lock_guard<std::mutex> guard(board.commandLock);
        board.commands.free();
    }
}

int queueCommand(int board, const wire::Command &command)
{
    if (board < 0 || board >= kMaxBoards)
        return -2;
    uint16_t words[kWordsPerCommand];
    // The command is packed straight into the word buffer, so the ring stores its bytes unchanged.
    wire::packCommand(command, std::span<uint8_t, wire::kCommandSize>(
                                   reinterpret_cast<uint8_t *>(words), wire::kCommandSize));
    Board &b = lib().boards[board];
    std::lock_guard<std::mutex> guard(b.commandLock);
    if (!b.commands.allocated())
        return -1;
    if (!b.commands.write(words, kWordsPerCommand)) {
        vbxLog(kLogAlert, "pc cmd buf is full!\n");
        return -1;
    }
    return 0;
}

bool takeCommand(int board, uint8_t (&datagram)[wire::kCommandSize])
{
    uint16_t words[kWordsPerCommand];
    // This takes neither the board index check nor the command lock that queueCommand uses, so
    // callers must pass a valid board.
    if (!lib().boards[board].commands.read(words, kWordsPerCommand))
        return false;
    std::memcpy(datagram, words, sizeof datagram);
    return true;
}

} // namespace vbx
