// Request builders and queue drains shared by the library's tests.
#pragma once

#include "chanpub.h"
#include "wire.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace chanpub::test {

// Starts from a zeroed datagram, so unset fields and the rest of data stay 0; len is written as
// given and is not derived from data.
inline wire::Datagram request(uint8_t type, int32_t chan = 0, std::string_view data = {},
                              int32_t len = 0, int32_t seq = 0)
{
    wire::Datagram d = wire::makeDatagram(wire::kRequestMagic, type);
    wire::putI32(d.data() + wire::kOffChan, chan);
    wire::putI32(d.data() + wire::kOffLen, len);
    wire::putI32(d.data() + wire::kOffSeq, seq);
    if (!data.empty()) {
        // Copies at most 256 bytes; a longer text fills the whole field with no NUL left inside
        // it.
        std::memcpy(d.data() + wire::kOffData, data.data(), std::min(data.size(), wire::kDataSize));
    }
    return d;
}

inline wire::Datagram login(int32_t chan, std::string_view code)
{
    return request(wire::kLogin, chan, code);
}

// Defaults to a one-byte payload 0x01 with len 1.
inline wire::Datagram command(int32_t chan, int32_t seq, std::string_view payload = "\x01",
                              int32_t len = 1)
{
    return request(wire::kCommand, chan, payload, len, seq);
}

// Keeps only the first two data bytes, which a status reply uses for its two states.
struct Reply {
    uint8_t type = 0;
    int32_t result = 0;
    int32_t seq = 0;
    uint8_t data0 = 0;
    uint8_t data1 = 0;
};

inline bool parseReply(const uint8_t *d, std::size_t n, Reply &out)
{
    // Only an exact 276-byte datagram with the reply magic is accepted; on failure out is left
    // unchanged.
    if (n != wire::kDatagramSize || wire::getU32(d) != wire::kReplyMagic) {
        return false;
    }
    out.type = d[wire::kOffType];
    out.result = wire::getI32(d + wire::kOffResult);
    out.seq = wire::getI32(d + wire::kOffSeq);
    out.data0 = d[wire::kOffData];
    out.data1 = d[wire::kOffData + 1];
    return true;
}

} // namespace chanpub::test
