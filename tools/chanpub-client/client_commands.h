// What the desktop-client tool understands on standard input, and how it shows
// what the server sends. Kept apart from the socket loop so both can be read
// (and tested) on their own.
//
//   login CHAN [CODE]          attach to a channel (CODE empty when left out)
//   logout                     release the first channel this client holds
//   start CHAN                 start recording
//   stop CHAN                  stop recording
//   details CHAN [caller=NUM] [callee=NUM] [note=TEXT...]
//   details-stop CHAN [...]    call details, then stop recording
//   heartbeat                  send one heartbeat now
//   wait MS                    pause reading commands (for scripts)
//   quit                       leave (also at the end of input)
#pragma once

#include "wire.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace chanpub_client {

struct Command {
    enum Kind { kNone, kSend, kWait, kQuit } kind = kNone;
    chanpub::wire::Datagram datagram{};
    uint32_t waitMs = 0;
};

// Parses one input line. Commands that send get their seq from `nextSeq`, which
// is advanced. False with `error` set for a line that cannot be sent; an empty
// line or a comment (#) gives kind kNone.
bool parseCommand(std::string_view line, int32_t &nextSeq, Command &out, std::string &error);

// One line describing a datagram from the server.
std::string describeReply(const uint8_t *data, std::size_t size);

} // namespace chanpub_client
