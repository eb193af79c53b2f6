/*
 * Checks the wire codec against fixed byte offsets and its bounds: fields land where the layout
 * puts them, texts and entry counts are cut to their fields, and unpackers reject records that are
 * too short or carry the wrong magic. Most cases build a value with a make function, pack and
 * unpack it through the helpers below, and read it back with the matching parse function. A few
 * change a decoded Message's fields directly to drive the clamping paths.
 */
#include "wire_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace vbx::wire;

namespace {

// Packs into a fresh record-sized buffer, so the byte checks below can read any offset of a
// control message.
std::array<uint8_t, kRecordSize> packed(const Message &msg)
{
    std::array<uint8_t, kRecordSize> buf{};
    packMessage(msg, buf);
    return buf;
}

// Uses EXPECT_TRUE because gtest's fatal assertions cannot be used in a function that returns a
// value; if unpacking fails, the test goes on with a default Message.
Message roundTrip(const Message &msg)
{
    auto buf = packed(msg);
    Message out;
    EXPECT_TRUE(unpackMessage(buf, out));
    return out;
}

} // namespace

TEST(WireFormat, CommandBytesSitAtTheirOffsets)
{
    LoginRequest req{6, 500, 5000, "quorv", "secret"};
    std::array<uint8_t, kCommandSize> buf{};
    packCommand(makeLogin(req), buf);

    // The magic 0x12345678 in little-endian order, type 8 (login), channel 6 from applicationKind
    // and two zero bytes; then 500 as F4 01 00 00 and 5000 as 88 13 00 00.
    const uint8_t head[] = {0x78, 0x56, 0x34, 0x12, 8, 6, 0, 0, 0xF4, 0x01, 0, 0, 0x88, 0x13, 0, 0};
    EXPECT_EQ(0, std::memcmp(buf.data(), head, sizeof head));
    // The user starts at byte 16 (payload 0) and the password at byte 32 (payload 16); each
    // compared length includes the zero terminator.
    EXPECT_EQ(0, std::memcmp(buf.data() + 16, "quorv\0", 6));
    EXPECT_EQ(0, std::memcmp(buf.data() + 32, "secret\0", 7));

    Command cmd;
    ASSERT_TRUE(unpackCommand(buf, cmd));
    LoginRequest back = parseLogin(cmd);
    EXPECT_EQ(6, back.applicationKind);
    EXPECT_EQ(500, back.heartbeatIntervalMs);
    EXPECT_EQ(5000, back.heartTimeoutMs);
    EXPECT_EQ("quorv", back.user);
    EXPECT_EQ("secret", back.password);
}

TEST(WireFormat, LoginTextsAreCutToFifteenCharactersAndStayTerminated)
{
    LoginRequest req{1, 500, 5000, "abcdefghijklmnopqrst", "0123456789ABCDEFGH"};
    Command cmd = makeLogin(req);
    // Each text is cut to 15 characters, so byte 15, the end of the user field, and byte 31, the
    // end of the password field, both stay zero.
    EXPECT_EQ(0, cmd.payload[15]);
    EXPECT_EQ(0, cmd.payload[31]);
    LoginRequest back = parseLogin(cmd);
    EXPECT_EQ("abcdefghijklmno", back.user);
    EXPECT_EQ("0123456789ABCDE", back.password);
}

TEST(WireFormat, UnpackRefusesShortOrForeignRecords)
{
    auto buf = packed(makeDeviceInfo("S1", 1, 2));
    Message msg;
    // 167 bytes are one short of a record, so the length check fails before the magic is read.
    EXPECT_FALSE(unpackMessage(std::span<const uint8_t>(buf).first(kRecordSize - 1), msg));
    AudioPacket pkt;
    // The buffer is long enough for a command and for an audio packet, so only the magic check
    // rejects it here.
    EXPECT_FALSE(unpackAudio(buf, pkt));
    Command cmd;
    EXPECT_FALSE(unpackCommand(buf, cmd));
    EXPECT_EQ(RecordKind::Control, classifyRecord(buf));
    // Flipping the lowest bit turns the first magic byte from 0x21 into 0x20, so the magic matches
    // no known kind.
    buf[0] ^= 1;
    EXPECT_EQ(RecordKind::Unknown, classifyRecord(buf));
    EXPECT_FALSE(unpackMessage(buf, msg));
    EXPECT_EQ(RecordKind::Unknown, classifyRecord(std::span<const uint8_t>(buf).first(3)));
}

TEST(WireFormat, RecordCountOfDatagram)
{
    struct Case {
        size_t length;
        size_t records;
    } cases[] = {{0, 0}, {167, 0}, {168, 1}, {335, 1}, {336, 2}, {1344, 8}, {1345, 8}, {5000, 8}};
    for (const auto &c : cases) {
        EXPECT_EQ(c.records, recordCount(c.length)) << c.length;
    }
}

TEST(WireFormat, AudioPacketRoundTrip)
{
    AudioPacket pkt;
    pkt.line = 7;
    for (size_t i = 0; i < pkt.samples.size(); ++i) {
        pkt.samples[i] = static_cast<uint8_t>(i * 3);
    }
    std::array<uint8_t, kRecordSize> buf{};
    packAudio(pkt, buf);
    EXPECT_EQ(RecordKind::Audio, classifyRecord(buf));
    // 0x98 is the low byte of the audio magic 0xFEDCBA98; the line sits at byte 4, and sample 1 at
    // byte 9 because samples start at byte 8.
    EXPECT_EQ(0x98, buf[0]);
    EXPECT_EQ(7, buf[4]);
    EXPECT_EQ(pkt.samples[1], buf[9]);
    AudioPacket back;
    ASSERT_TRUE(unpackAudio(buf, back));
    EXPECT_EQ(7, back.line);
    EXPECT_EQ(pkt.samples, back.samples);
}

TEST(WireFormat, LoginAnswers)
{
    Message accepted = roundTrip(makeLoginAccepted(4, "VBX-0001", 0x12, 0x23));
    auto buf = packed(accepted);
    // Type 9 is at byte 4, the channel count at byte 5 and param 1 (accepted) at byte 8; the
    // version bytes are at payload offsets 20 and 21.
    EXPECT_EQ(9, buf[4]);
    EXPECT_EQ(4, buf[5]);
    EXPECT_EQ(1, buf[8]);
    EXPECT_EQ(0x12, buf[16 + 20]);
    EXPECT_EQ(0x23, buf[16 + 21]);
    LoginAnswer a = parseLoginAnswer(accepted);
    EXPECT_TRUE(a.accepted);
    EXPECT_EQ(4, a.boxChannelCount);
    EXPECT_EQ("VBX-0001", a.serial);
    EXPECT_EQ(0x12, a.version1);
    EXPECT_EQ(0x23, a.version2);

    // A refusal carries the cause in param, the holder's address in the payload and its port in
    // the sequence field.
    LoginAnswer r = parseLoginAnswer(roundTrip(makeLoginRefused(4, "192.168.10.200", 8001)));
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(4, r.cause);
    EXPECT_EQ("192.168.10.200", r.otherAddress);
    EXPECT_EQ(8001, r.otherPort);
}

TEST(WireFormat, SerialOfTwentyCharactersHasNoTerminatorAndIsReadBounded)
{
    // Twenty characters fill the field; the version bytes right behind must not
    // become part of the text.
    Message msg = makeDeviceInfo("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0x41, 0x42);
    // The 26-character serial is cut to the 20-byte field with no terminator, and a bounded read
    // keeps the version bytes 0x41 and 0x42 out of the text.
    DeviceInfo info = parseDeviceInfo(roundTrip(msg));
    EXPECT_EQ("ABCDEFGHIJKLMNOPQRST", info.serial);
    EXPECT_EQ(0x41, info.version1);
    EXPECT_EQ(0x42, info.version2);
}

TEST(WireFormat, UnterminatedTextsStopAtTheirField)
{
    Message msg;
    // With no zero anywhere, each reader stops only at the end of its own window: the whole
    // 152-byte payload, 31 bytes for a connection request and 29 for a refused login's address.
    msg.payload.fill('7');
    EXPECT_EQ(std::string(kMessagePayloadSize, '7'), payloadText(msg));
    EXPECT_EQ(std::string(31, '7'), parseConnectionRequest(msg));
    // param 4 is not 1, so the answer parses as a refusal and the address is read.
    msg.param = 4;
    EXPECT_EQ(std::string(29, '7'), parseLoginAnswer(msg).otherAddress);
}

TEST(WireFormat, StatusReportCountIsTheSmallestOfItsLimits)
{
    std::vector<StatusEntry> entries;
    for (int i = 0; i < 8; ++i) {
        entries.push_back({static_cast<int8_t>(i), static_cast<int8_t>(i - 2)});
    }
    Message msg = makeHeartbeatAnswer(entries);
    struct Case {
        int32_t sequence;
        size_t limit;
        size_t expected;
    } cases[] = {{100, 8, 8}, {3, 8, 3}, {100, 4, 4}, {0, 8, 0}, {-5, 8, 0}, {1000, 255, 38}};
    for (const auto &c : cases) {
        msg.sequence = c.sequence;
        StatusReport r = parseStatusReport(roundTrip(msg), c.limit);
        EXPECT_EQ(c.expected, r.count) << c.sequence << "/" << c.limit;
    }
    msg.sequence = 8;
    // This parse skips the round trip; status 0 - 2 is stored as byte 0xFE and read back as -2
    // through int8_t.
    StatusReport r = parseStatusReport(msg, 8);
    EXPECT_EQ(5, r.entries[5].line);
    EXPECT_EQ(-2, r.entries[0].status);
    msg.param = 0;
    EXPECT_EQ(0u, parseStatusReport(msg, 8).count);
}

TEST(WireFormat, LinesStateCountFollowsParamAndIsClamped)
{
    std::vector<LineStateEntry> entries = {{2, 3, 0}, {1, 0, 1}, {4, 0, 0}};
    Message msg = roundTrip(makeLinesState(entries));
    // param counts bytes, not entries, so three 3-byte entries give 9.
    EXPECT_EQ(9, msg.param);
    LineStates s = parseLinesState(msg, 8);
    ASSERT_EQ(3u, s.count);
    EXPECT_EQ(2, s.entries[0].state);
    EXPECT_EQ(3, s.entries[0].ringCount);
    EXPECT_EQ(1, s.entries[1].voice);
    EXPECT_EQ(4, s.entries[2].state);
    EXPECT_EQ(2u, parseLinesState(msg, 2).count);
    msg.param = 10; // not a whole entry more
    EXPECT_EQ(3u, parseLinesState(msg, 8).count);
    // 0x7fffffff / 3 is more than the payload holds, so the count clamps to 50 even with limit
    // 1000.
    msg.param = 0x7fffffff;
    EXPECT_EQ(kMaxLineStateEntries, parseLinesState(msg, 1000).count);
    msg.param = -3;
    EXPECT_EQ(0u, parseLinesState(msg, 8).count);
}

TEST(WireFormat, ClientMessageAndFskBytesAreCut)
{
    std::vector<uint8_t> data(40, 0x55);
    Command cmd = makeClientMessage(3, 200, data);
    EXPECT_EQ(16, cmd.type);
    EXPECT_EQ(3, cmd.channel);
    EXPECT_EQ(200, cmd.param);
    // The 40 bytes are cut to 31; value records the number copied, and payload[31] keeps its zero
    // from the default Command.
    EXPECT_EQ(31, cmd.value);
    EXPECT_EQ(0, cmd.payload[31]);

    std::vector<uint8_t> fsk(200, 0x80);
    Message msg = makeFskBytes(1, fsk);
    // The 200 bytes are cut to the 152-byte payload, and param records that number; fskBytes
    // clamps param again, both above 152 and below zero.
    EXPECT_EQ(152, msg.param);
    msg.param = 1000;
    EXPECT_EQ(kMessagePayloadSize, fskBytes(msg).size());
    msg.param = -1;
    EXPECT_TRUE(fskBytes(msg).empty());
}
