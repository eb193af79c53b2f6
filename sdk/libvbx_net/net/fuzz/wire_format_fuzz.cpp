// Feeds arbitrary datagrams to every unpacker, as a receiver would.
#include "wire_format.h"

#include <cstddef>
#include <cstdint>

using namespace vbx::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::span<const uint8_t> datagram(data, size);
    Command cmd;
    // The whole input is tried once as a client command, then walked as a run of fixed-size
    // records.
    if (unpackCommand(datagram, cmd)) {
        (void)parseLogin(cmd);
    }
    const size_t records = recordCount(size);
    for (size_t i = 0; i < records; ++i) {
        // Each record starts kRecordSize bytes after the previous one, up to the count recordCount
        // gives.
        auto record = datagram.subspan(i * kRecordSize, kRecordSize);
        switch (classifyRecord(record)) {
        case RecordKind::Control: {
            Message msg;
            if (!unpackMessage(record, msg)) {
                // A record classified as control must always unpack; trapping makes the fuzzer
                // report any record where it does not.
                __builtin_trap();
            }
            (void)parseLoginAnswer(msg);
            (void)parseDeviceInfo(msg);
            (void)parseConnectionRequest(msg);
            (void)parseStatusReport(msg, 255);
            (void)parseLinesState(msg, 255);
            (void)payloadText(msg);
            (void)fskBytes(msg);
            break;
        }
        case RecordKind::Audio: {
            AudioPacket pkt;
            (void)unpackAudio(record, pkt);
            break;
        }
        case RecordKind::Unknown:
            break;
        }
    }
    return 0;
}
