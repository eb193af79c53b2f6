// The client datagrams: every datagram in either direction is exactly 276 bytes,
// integers 32-bit little-endian.
//
//   request (client -> server)          reply / notice (server -> client)
//   0   magic 0x11112222                0   magic 0x12341234
//   4   type 1 login, 2 logout,         4   type 1 login reply, 2 logout reply,
//         3 heartbeat, 4 command              5 status, 7 heartbeat time-out,
//   8   chan (login, command)                 8 command ack, 9 access code changed
//   12  len (command payload length)    12  result
//   16  seq (command number)            16  seq (command ack: the request's)
//   20  data[256]: login access code    20  data[256]: status: byte 20 state 1,
//         (NUL-terminated), command           byte 21 state 2 (low bytes)
//         payload
//
// Shared by the library and the desktop-client tool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace chanpub::wire {

inline constexpr std::size_t kDatagramSize = 276;
inline constexpr std::size_t kOffMagic = 0;
inline constexpr std::size_t kOffType = 4;
inline constexpr std::size_t kOffChan = 8;
inline constexpr std::size_t kOffLen = 12;
inline constexpr std::size_t kOffResult = 12;
inline constexpr std::size_t kOffSeq = 16;
inline constexpr std::size_t kOffData = 20;
inline constexpr std::size_t kDataSize = 256;

inline constexpr uint32_t kRequestMagic = 0x11112222;
inline constexpr uint32_t kReplyMagic = 0x12341234;

enum RequestType : uint8_t { kLogin = 1, kLogout = 2, kHeartbeat = 3, kCommand = 4 };

enum ReplyType : uint8_t {
    kLoginReply = 1,
    kLogoutReply = 2,
    kStatus = 5,
    kHeartbeatTimeout = 7,
    kCommandAck = 8,
    kCodeChanged = 9,
};

using Datagram = std::array<uint8_t, kDatagramSize>;

inline uint32_t getU32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline int32_t getI32(const uint8_t *p)
{
    return static_cast<int32_t>(getU32(p));
}

inline void putU32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void putI32(uint8_t *p, int32_t v)
{
    putU32(p, static_cast<uint32_t>(v));
}

// A zeroed datagram with the magic and type set.
inline Datagram makeDatagram(uint32_t magic, uint8_t type)
{
    Datagram d{};
    putU32(d.data() + kOffMagic, magic);
    d[kOffType] = type;
    return d;
}

// Length of a text field read only within its size, terminated or not.
inline std::size_t boundedLength(const uint8_t *field, std::size_t size)
{
    const void *nul = std::memchr(field, 0, size);
    return nul ? static_cast<std::size_t>(static_cast<const uint8_t *>(nul) - field) : size;
}

} // namespace chanpub::wire
