// The web monitor link: one remote monitoring client over UDP.
//
// Client to library (at most 48 bytes read): magic 0x18186666 at 0, type at 4,
// a byte at 5, int32 at 8, text at 16. Types: 1 login (text = the client's
// address, int32 = its reply port), 2 logout, 3 keep-alive, 4/5 listen
// start/stop (byte 5 = channel), 6 user-log record (byte 5 = value, int32 =
// flag, text).
// Library to client (168 bytes): magic 0x66661818 at 0, type at 4, a byte at
// 5, int32 at 8 and 12, 152 bytes of payload at 16. Types: 1 login answer,
// 2 logout answer, 3 heartbeat, 4 link time-out, 7 column titles, 8 channel
// row, 9 column layout, 10 user count, 11 user, 12 user rights. Texts in the
// payload are length-prefixed, at most 32 characters, within 150 bytes.
// Forwarded audio (168 bytes): magic 0x88881616, channel int32 at 4, 160
// bytes of A-law at 8.
#pragma once

#include <cstddef>
#include <cstdint>

struct sockaddr_in;

namespace vbx::media {

// The code vbx_start_webmon wants; any other gives -100.
inline constexpr int kWebMonStartCode = 6618;

// Local UDP port of the running link, 0 when it is not bound.
int webmonBoundPort();

// Handles one client datagram (at most 48 bytes are read) from `from`.
void webmonHandleDatagram(const uint8_t *data, size_t length, const sockaddr_in &from);

} // namespace vbx::media
