/*
 * Encodes commands, control messages and audio packets into fixed little-endian byte layouts and
 * decodes them back, with typed builders and parsers for each message kind on top of the generic
 * Command and Message structs. Packers write each field at its offset, zero-filling first where
 * fields leave gaps; unpackers check the length, then the magic, before reading anything. Texts
 * pass through writeText, which zero-fills and copies a bounded prefix, and readText, which stops
 * at the first zero or at the field's end. Counts taken from received messages are clamped to the
 * payload before entries are read, and nothing keeps state between calls.
 */
#include "wire_format.h"

#include <algorithm>
#include <cstring>

namespace vbx::wire {

// Each byte is widened to uint32_t before the shift, because shifting the promoted int by 24 could
// reach its sign bit; bytes 78 56 34 12 give 0x12345678 on any host byte order.
uint32_t readU32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Values from 0x80000000 up come out negative (FF FF FF FF gives -1); under C++20, which std::span
// already needs, this conversion is modular.
int32_t readI32(const uint8_t *p)
{
    return static_cast<int32_t>(readU32(p));
}

void writeU32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void writeI32(uint8_t *p, int32_t v)
{
    writeU32(p, static_cast<uint32_t>(v));
}

std::string readText(std::span<const uint8_t> field)
{
    // With no zero in the field, the whole field is the text; an empty field gives an empty
    // string.
    const auto end = std::find(field.begin(), field.end(), uint8_t{0});
    return std::string(field.begin(), end);
}

void writeText(std::span<uint8_t> field, std::string_view text, size_t maxChars)
{
    // Zero-filling first leaves no stale bytes; with maxChars one below the field size the last
    // byte always stays zero, and with maxChars equal to it a full-length text has no terminator.
    std::fill(field.begin(), field.end(), uint8_t{0});
    const size_t n = std::min({text.size(), maxChars, field.size()});
    if (n > 0) // an empty view may carry a null pointer, which memcpy must not get
        std::memcpy(field.data(), text.data(), n);
}

size_t recordCount(size_t datagramLength)
{
    // A trailing partial record is dropped and at most eight are handled: 400 bytes give 2, and
    // 2000 bytes give 11, capped to 8.
    return std::min(datagramLength / kRecordSize, kMaxRecordsPerDatagram);
}

RecordKind classifyRecord(std::span<const uint8_t> record)
{
    // Only the magic is checked here, so a Control or Audio verdict says nothing about length; the
    // unpackers check that.
    if (record.size() < 4) {
        return RecordKind::Unknown;
    }
    const uint32_t magic = readU32(record.data());
    if (magic == kMessageMagic) {
        return RecordKind::Control;
    }
    if (magic == kAudioMagic) {
        return RecordKind::Audio;
    }
    return RecordKind::Unknown;
}

void packCommand(const Command &cmd, std::span<uint8_t, kCommandSize> out)
{
    // The fill keeps bytes 6..7, which nothing below writes, at zero.
    std::fill(out.begin(), out.end(), uint8_t{0});
    writeU32(out.data() + command_offset::kMagic, kCommandMagic);
    out[command_offset::kType] = cmd.type;
    out[command_offset::kChannel] = cmd.channel;
    writeI32(out.data() + command_offset::kParam, cmd.param);
    writeI32(out.data() + command_offset::kValue, cmd.value);
    std::memcpy(out.data() + command_offset::kPayload, cmd.payload.data(), kCommandPayloadSize);
}

bool unpackCommand(std::span<const uint8_t> datagram, Command &out)
{
    // The length is tested first so the magic is never read from fewer than 48 bytes; longer
    // datagrams pass, and their extra bytes are ignored.
    if (datagram.size() < kCommandSize ||
        readU32(datagram.data() + command_offset::kMagic) != kCommandMagic) {
        return false;
    }
    out.type = datagram[command_offset::kType];
    out.channel = datagram[command_offset::kChannel];
    out.param = readI32(datagram.data() + command_offset::kParam);
    out.value = readI32(datagram.data() + command_offset::kValue);
    std::memcpy(out.payload.data(), datagram.data() + command_offset::kPayload,
                kCommandPayloadSize);
    return true;
}

void packMessage(const Message &msg, std::span<uint8_t, kRecordSize> out)
{
    // As with commands, the fill keeps the unwritten bytes 6..7 at zero.
    std::fill(out.begin(), out.end(), uint8_t{0});
    writeU32(out.data() + message_offset::kMagic, kMessageMagic);
    out[message_offset::kType] = msg.type;
    out[message_offset::kLine] = msg.line;
    writeI32(out.data() + message_offset::kParam, msg.param);
    writeI32(out.data() + message_offset::kSequence, msg.sequence);
    std::memcpy(out.data() + message_offset::kPayload, msg.payload.data(), kMessagePayloadSize);
}

bool unpackMessage(std::span<const uint8_t> record, Message &out)
{
    if (record.size() < kRecordSize ||
        readU32(record.data() + message_offset::kMagic) != kMessageMagic) {
        return false;
    }
    out.type = record[message_offset::kType];
    out.line = record[message_offset::kLine];
    out.param = readI32(record.data() + message_offset::kParam);
    out.sequence = readI32(record.data() + message_offset::kSequence);
    std::memcpy(out.payload.data(), record.data() + message_offset::kPayload, kMessagePayloadSize);
    return true;
}

void packAudio(const AudioPacket &pkt, std::span<uint8_t, kRecordSize> out)
{
    // No fill is needed, because magic, line and samples together cover all 168 bytes (4 + 4 +
    // 160).
    writeU32(out.data() + audio_offset::kMagic, kAudioMagic);
    writeI32(out.data() + audio_offset::kLine, pkt.line);
    std::memcpy(out.data() + audio_offset::kSamples, pkt.samples.data(), kAudioSamplesPerPacket);
}

bool unpackAudio(std::span<const uint8_t> record, AudioPacket &out)
{
    if (record.size() < kRecordSize ||
        readU32(record.data() + audio_offset::kMagic) != kAudioMagic) {
        return false;
    }
    // Unlike a control message's one-byte line, this line is a full signed 32-bit field.
    out.line = readI32(record.data() + audio_offset::kLine);
    std::memcpy(out.samples.data(), record.data() + audio_offset::kSamples, kAudioSamplesPerPacket);
    return true;
}

Command makeLogin(const LoginRequest &req)
{
    Command cmd;
    cmd.type = command::kLogin;
    // The application kind travels in the channel byte, so only its low eight bits are sent.
    cmd.channel = static_cast<uint8_t>(req.applicationKind);
    cmd.param = req.heartbeatIntervalMs;
    cmd.value = req.heartTimeoutMs;
    auto payload = std::span<uint8_t>(cmd.payload);
    // Each text gets at most 15 characters of its 16-byte field, so payload bytes 15 and 31 stay
    // zero.
    writeText(payload.subspan(kLoginUserOffset, kLoginTextField), req.user, kLoginTextField - 1);
    writeText(payload.subspan(kLoginPasswordOffset, kLoginTextField), req.password,
              kLoginTextField - 1);
    return cmd;
}

LoginRequest parseLogin(const Command &cmd)
{
    LoginRequest req;
    req.applicationKind = cmd.channel;
    req.heartbeatIntervalMs = cmd.param;
    req.heartTimeoutMs = cmd.value;
    auto payload = std::span<const uint8_t>(cmd.payload);
    req.user = readText(payload.subspan(kLoginUserOffset, kLoginTextField));
    req.password = readText(payload.subspan(kLoginPasswordOffset, kLoginTextField));
    return req;
}

Command makeStreamCommand(bool start, uint8_t line, int32_t localPort)
{
    return makeBareCommand(start ? command::kStreamStart : command::kStreamStop, line, localPort);
}

Command makeClientMessage(uint8_t line, int code, std::span<const uint8_t> data)
{
    Command cmd = makeBareCommand(command::kClientMessage, line, code);
    // value carries the number of bytes copied, at most 31, so payload byte 31 keeps the default
    // zero.
    const size_t n = std::min(data.size(), kClientMessageMaxLength);
    cmd.value = static_cast<int32_t>(n);
    std::copy_n(data.begin(), n, cmd.payload.begin());
    return cmd;
}

Command makeBareCommand(uint8_t type, uint8_t channel, int32_t param)
{
    Command cmd;
    cmd.type = type;
    cmd.channel = channel;
    cmd.param = param;
    return cmd;
}

Message makeLoginAccepted(uint8_t boxChannelCount, std::string_view serial, uint8_t version1,
                          uint8_t version2)
{
    Message msg;
    msg.type = message::kLoginAnswer;
    msg.line = boxChannelCount;
    // param 1 is what parseLoginAnswer treats as acceptance; line carries the box's channel count.
    msg.param = 1;
    auto payload = std::span<uint8_t>(msg.payload);
    // The serial may fill all 20 bytes with no terminator, since the version bytes follow at
    // payload 20 and 21; readers must bound their read to the field.
    writeText(payload.first(kSerialTextField), serial, kSerialTextField);
    msg.payload[kVersion1Offset] = version1;
    msg.payload[kVersion2Offset] = version2;
    return msg;
}

Message makeLoginRefused(int cause, std::string_view otherAddress, int32_t otherPort)
{
    Message msg;
    msg.type = message::kLoginAnswer;
    // The cause goes in param and line stays 0; the address takes at most 29 characters of its
    // 30-byte field, and the port rides in sequence.
    msg.param = cause;
    auto payload = std::span<uint8_t>(msg.payload);
    writeText(payload.first(kOtherClientField), otherAddress, kOtherClientField - 1);
    msg.sequence = otherPort;
    return msg;
}

LoginAnswer parseLoginAnswer(const Message &msg)
{
    LoginAnswer answer;
    auto payload = std::span<const uint8_t>(msg.payload);
    // Only param 1 counts as accepted; any other value, zero and negatives included, is parsed as
    // a refusal with that value as its cause.
    answer.accepted = msg.param == 1;
    if (answer.accepted) {
        answer.boxChannelCount = msg.line;
        answer.serial = readText(payload.first(kSerialTextField));
        answer.version1 = msg.payload[kVersion1Offset];
        answer.version2 = msg.payload[kVersion2Offset];
    } else {
        answer.cause = msg.param;
        // Only the first 29 bytes are read, so a non-zero 30th byte never reaches the text.
        answer.otherAddress = readText(payload.first(kOtherClientField - 1));
        answer.otherPort = msg.sequence;
    }
    return answer;
}

Message makeDeviceInfo(std::string_view serial, uint8_t version1, uint8_t version2)
{
    Message msg;
    msg.type = message::kDeviceInfo;
    auto payload = std::span<uint8_t>(msg.payload);
    writeText(payload.first(kSerialTextField), serial, kSerialTextField);
    msg.payload[kVersion1Offset] = version1;
    msg.payload[kVersion2Offset] = version2;
    return msg;
}

DeviceInfo parseDeviceInfo(const Message &msg)
{
    DeviceInfo info;
    // The read is bounded to the 20-byte field so that the version bytes are not taken as text.
    info.serial = readText(std::span<const uint8_t>(msg.payload).first(kSerialTextField));
    info.version1 = msg.payload[kVersion1Offset];
    info.version2 = msg.payload[kVersion2Offset];
    return info;
}

Message makeConnectionRequest(std::string_view serial)
{
    Message msg;
    msg.type = message::kConnectionRequest;
    // At most 31 characters are written, and parseConnectionRequest reads only 31 bytes, so the
    // text is bounded on both sides.
    writeText(std::span<uint8_t>(msg.payload).first(kSerialRequestField), serial,
              kSerialRequestField - 1);
    return msg;
}

std::string parseConnectionRequest(const Message &msg)
{
    return readText(std::span<const uint8_t>(msg.payload).first(kSerialRequestField - 1));
}

Message makeHeartbeatAnswer(std::span<const StatusEntry> entries)
{
    Message msg;
    msg.type = message::kHeartbeatAnswer;
    // param 1 marks a status report; sequence is left 0 for the sender to set, and
    // parseStatusReport takes its entry count from it.
    msg.param = 1;
    const size_t n = std::min(entries.size(), kMaxStatusEntries);
    for (size_t i = 0; i < n; ++i) {
        // Entries are 4 bytes apart, with the line in byte 0 and the status in byte 3; bytes 1 and
        // 2 stay zero.
        uint8_t *entry = msg.payload.data() + i * kStatusEntrySize;
        entry[0] = static_cast<uint8_t>(entries[i].line);
        entry[3] = static_cast<uint8_t>(entries[i].status);
    }
    return msg;
}

StatusReport parseStatusReport(const Message &msg, size_t limit)
{
    StatusReport report;
    // A non-positive sequence is rejected before its conversion to size_t, where -5 would become a
    // huge count.
    if (msg.param != 1 || msg.sequence <= 0) {
        return report;
    }
    // For example, sequence 1000 with limit 255 gives 38, the most the 152-byte payload holds.
    report.count = std::min({static_cast<size_t>(msg.sequence), limit, kMaxStatusEntries});
    for (size_t i = 0; i < report.count; ++i) {
        const uint8_t *entry = msg.payload.data() + i * kStatusEntrySize;
        report.entries[i].line = static_cast<int8_t>(entry[0]);
        report.entries[i].status = static_cast<int8_t>(entry[3]);
    }
    return report;
}

Message makeLinesState(std::span<const LineStateEntry> entries)
{
    Message msg;
    msg.type = message::kLinesState;
    const size_t n = std::min(entries.size(), kMaxLineStateEntries);
    for (size_t i = 0; i < n; ++i) {
        uint8_t *entry = msg.payload.data() + i * kLineStateEntrySize;
        entry[0] = static_cast<uint8_t>(entries[i].state);
        entry[1] = static_cast<uint8_t>(entries[i].ringCount);
        entry[2] = static_cast<uint8_t>(entries[i].voice);
    }
    // param counts bytes, not entries, so three entries give 9.
    msg.param = static_cast<int32_t>(n * kLineStateEntrySize);
    return msg;
}

LineStates parseLinesState(const Message &msg, size_t limit)
{
    LineStates states;
    // A param at or below zero means no entries and keeps a negative value out of the size_t
    // conversion.
    if (msg.param <= 0) {
        return states;
    }
    // A partial entry is dropped (param 10 gives 3), and a huge param clamps to 50.
    states.count = std::min(
        {static_cast<size_t>(msg.param) / kLineStateEntrySize, limit, kMaxLineStateEntries});
    for (size_t i = 0; i < states.count; ++i) {
        const uint8_t *entry = msg.payload.data() + i * kLineStateEntrySize;
        states.entries[i].state = static_cast<int8_t>(entry[0]);
        states.entries[i].ringCount = static_cast<int8_t>(entry[1]);
        states.entries[i].voice = static_cast<int8_t>(entry[2]);
    }
    return states;
}

Message makeTextMessage(uint8_t type, uint8_t line, int32_t param, std::string_view text)
{
    Message msg;
    msg.type = type;
    msg.line = line;
    msg.param = param;
    // At most 151 characters are written, so the last payload byte always stays zero.
    writeText(msg.payload, text, kMessagePayloadSize - 1);
    return msg;
}

std::string payloadText(const Message &msg)
{
    return readText(msg.payload);
}

Message makeFskBytes(uint8_t line, std::span<const uint8_t> bytes)
{
    Message msg;
    msg.type = message::kFskCallerIdBytes;
    msg.line = line;
    // FSK data is binary, so it may fill the whole payload, and param carries the length in place
    // of a terminator.
    const size_t n = std::min(bytes.size(), kMessagePayloadSize);
    std::copy_n(bytes.begin(), n, msg.payload.begin());
    msg.param = static_cast<int32_t>(n);
    return msg;
}

std::span<const uint8_t> fskBytes(const Message &msg)
{
    const size_t n =
        msg.param <= 0 ? 0 : std::min(static_cast<size_t>(msg.param), kMessagePayloadSize);
    // The span points into msg's payload, so it stays valid only while msg lives.
    return std::span<const uint8_t>(msg.payload).first(n);
}

} // namespace vbx::wire
