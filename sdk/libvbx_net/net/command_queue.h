// The commands waiting for each board: a ring of 128 slots of 48 bytes per
// board (at most 127 waiting). Any thread may queue (under the board's command
// lock); only the sender thread takes, every 30 ms at most 9 per board.
#pragma once

#include "wire_format.h"

#include <cstddef>

namespace vbx {

constexpr size_t kCommandSlots = 128;
constexpr int kMaxCommandsPerPass = 9;

// (Re)creates every board's ring, empty.
bool createCommandRings();
void freeCommandRings();

// 0 when queued; -2 for a board index outside 0 .. 99; -1 when the ring is full
// (logs "pc cmd buf is full!" and drops the command).
int queueCommand(int board, const wire::Command &command);
// Takes the oldest waiting command of a board, packed. False when none waits.
bool takeCommand(int board, uint8_t (&datagram)[wire::kCommandSize]);

} // namespace vbx
