// What the library does with each record a board sends. A datagram carries up
// to eight 168-byte records; each is a control message (magic 0x87654321) or an
// audio packet (magic 0xFEDCBA98); anything else is dropped.
//
// Control messages first pass the sequence check (a repeat of the last number
// is dropped; a gap on a connected board is logged and answered with a state
// query), then the line check (the line byte must name one of the board's
// configured, valid channels), then their type decides: login, heartbeat and
// logout answers, disconnect, line states, rings, voice, DTMF digits, caller-ID
// and DTMF verification, device information, on-board recording. Everything
// read from a record is bounded by its field.
#pragma once

#include "wire_format.h"

#include <cstddef>
#include <cstdint>

namespace vbx {

// A datagram that arrived on a board's own socket (ConnMode 1): every record
// belongs to that board.
void handleBoardDatagram(int board, const uint8_t *data, size_t length, uint32_t nowMs);
// A datagram that arrived on the shared socket (ConnMode 2): connection
// requests go to the request handling, every other record to the board whose
// destination address and port are the sender's; other senders are dropped.
void handleSharedDatagram(const uint8_t *data, size_t length, const char *senderAddress,
                          int senderPort, uint32_t nowMs);

// One control message of a board, after unpacking.
void handleControlMessage(int board, const wire::Message &message, uint32_t nowMs);
// A connection request (ConnMode 2) carrying `serial`, from the sender given.
void handleConnectionRequest(const std::string &serial, const char *senderAddress, int senderPort);

// The board is gone: event 108, every channel of it offline (55) and its
// voice off (5).
void loseBoard(int board, uint32_t nowMs);

} // namespace vbx
