// Feeds arbitrary datagrams from a handful of endpoints to the dispatcher,
// interleaved with host calls, scans and broadcasts, and checks that the queues
// stay within their sizes.
#include "core.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const char *const kAddresses[] = {"127.0.0.1", "10.0.0.1", "192.168.100.200", ""};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static auto core = std::make_unique<chanpub::Core>();
    core->setChannelCount(8);
    core->setAuthCode(0, "1234");
    uint32_t now = 1000;
    // Each record: one control byte, two length bytes, then that many datagram bytes.
    while (size >= 3) {
        const uint8_t control = data[0];
        const std::size_t length = std::size_t(data[1]) | std::size_t(data[2] & 0x01) << 8;
        data += 3;
        size -= 3;
        const std::size_t take = length < size ? length : size;
        const char *address = kAddresses[control & 0x03];
        const int32_t port = 4000 + ((control >> 2) & 0x03);
        core->dispatch(data, take, address, port, now);
        data += take;
        size -= take;
        now += uint32_t(control) * 40;
        switch (control >> 4) {
        case 1:
            core->timeoutScan(now);
            break;
        case 2:
            core->statusBroadcast();
            break;
        case 3: {
            chanpub_event ev;
            chanpub_msg msg;
            core->takeEvent(&ev);
            core->takeMessage(&msg);
            break;
        }
        case 4: {
            chanpub::OutgoingDatagram out;
            while (core->popOutgoing(out)) {
            }
            break;
        }
        case 5:
            core->setAuthCode(control & 0x07, "x");
            break;
        default:
            break;
        }
    }
    if (core->eventCount() > 255 || core->messageCount() > 255 || core->outgoingCount() > 1023) {
        std::abort();
    }
    return 0;
}
