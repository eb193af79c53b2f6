// Caller-ID bytes come from the boxes: collect arbitrary box messages, split
// at a point taken from the input, and check the collector's bounds.
#include "fsk_callerid.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace vbx::media;
    uint8_t buffer[kFskBufferBytes];
    int count = 0;
    std::string number;
    size_t offset = 0;
    while (offset < size) {
        // Box messages carry at most 152 bytes.
        const size_t piece = std::min<size_t>(size - offset, 1 + data[offset] % 152);
        fskCollect(buffer, count, {data + offset, piece}, number);
        if (count < 0 || static_cast<size_t>(count) > kFskMaxStoredBytes ||
            number.size() > kCallerIdMaxChars) {
            std::abort();
        }
        offset += piece;
    }
    return 0;
}
