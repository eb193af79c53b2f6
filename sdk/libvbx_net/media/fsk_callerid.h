// FSK caller-ID messages as the boxes pass them on (message 6), collected over
// one or more box messages and decoded once complete:
//
//   0  u8  type: 0x04 single data message, 0x80 multiple data message
//   1  u8  body length L
//   2  L   body   single: 8 bytes date and time, then the number
//                 multiple: parameters {type u8, length u8, data}; type 2 = number
//   2+L u8 checksum: (sum of bytes 0 .. L+1 + checksum) mod 256 == 0
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vbx::media {

inline constexpr size_t kFskBufferBytes = 1024;
inline constexpr size_t kFskMaxStoredBytes = 1023;
inline constexpr size_t kCallerIdMaxChars = 63;

enum class FskOutcome {
    Waiting,        // nothing collected yet, or no message start seen
    Incomplete,     // a message has started but is not complete (the checksum test fails)
    ChecksumFailed, // a complete message with a wrong checksum; the bytes were dropped
    NoNumber,       // a valid message without a usable number
    Decoded,        // `number` holds the calling number
};

// Adds the bytes of one box message to the collected ones (`buffer` holds
// kFskBufferBytes, `count` of them used) and tries to decode the message.
FskOutcome fskCollect(uint8_t *buffer, int &count, std::span<const uint8_t> bytes,
                      std::string &number);

} // namespace vbx::media
