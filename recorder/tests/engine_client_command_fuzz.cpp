// A desktop client's command payload is read field by field whatever its bytes:
// no text may come from beyond its field or the payload.
#include "engine/recording_rules.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The payload always arrives in a 256-byte record; the length is the client's.
    uint8_t payload[256] = {};
    std::memcpy(payload, data, size < sizeof payload ? size : sizeof payload);
    const int length = size > sizeof payload ? static_cast<int>(data[sizeof payload]) * 2 - 100
                                             : static_cast<int>(size);
    const ls::ClientCommand c = ls::parseClientCommand(payload, length);
    if ((c.caller && c.caller->size() > 39) || (c.callee && c.callee->size() > 39) ||
        (c.comment && c.comment->size() > 165))
        __builtin_trap();
    (void)ls::clientDetailsLine(c);
    return 0;
}
