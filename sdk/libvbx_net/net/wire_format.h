// Wire layouts of the UDP protocol between the PC and the recording boxes.
//
// All integers are little-endian. The PC sends one 48-byte command per datagram:
//
//   0  u32 magic 0x12345678     8  i32 param
//   4  u8  command type        12  i32 value
//   5  u8  channel (line 0..7 or a command-specific byte)
//   6  u16 zero                16  32 bytes payload
//
// A box sends 168-byte records, up to 8 back to back in one datagram (1344 bytes);
// the first four bytes of each record tell its kind:
//
//   control message                       audio packet
//   0  u32 magic 0x87654321                0  u32 magic 0xFEDCBA98
//   4  u8  message type                    4  i32 line number
//   5  u8  line number (or a byte of its own)  8  160 A-law samples, 20 ms at 8 kHz
//   6  u16 unused
//   8  i32 param
//  12  i32 sequence number (some messages carry a value here)
//  16  152 bytes payload
//
// Everything here is bounded: unpackers never read past the record they are given,
// texts are taken up to their first zero or the end of their field, and entry counts
// are clamped to what the payload can hold. No sockets and no state live here; both
// the device library and the box emulator build on this one description.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vbx::wire {

constexpr uint32_t kCommandMagic = 0x12345678u;
constexpr uint32_t kMessageMagic = 0x87654321u;
constexpr uint32_t kAudioMagic = 0xFEDCBA98u;

constexpr size_t kCommandSize = 48;
constexpr size_t kCommandPayloadSize = 32;
constexpr size_t kRecordSize = 168;
constexpr size_t kMessagePayloadSize = 152;
constexpr size_t kMaxRecordsPerDatagram = 8;
constexpr size_t kMaxDatagramSize = kRecordSize * kMaxRecordsPerDatagram; // 1344

constexpr size_t kAudioSamplesPerPacket = 160;
constexpr int kAudioPacketMs = 20;
constexpr int kAudioSampleRate = 8000;

// Field offsets of a command.
namespace command_offset {
constexpr size_t kMagic = 0;
constexpr size_t kType = 4;
constexpr size_t kChannel = 5;
constexpr size_t kParam = 8;
constexpr size_t kValue = 12;
constexpr size_t kPayload = 16;
} // namespace command_offset

// Field offsets of a control message.
namespace message_offset {
constexpr size_t kMagic = 0;
constexpr size_t kType = 4;
constexpr size_t kLine = 5;
constexpr size_t kParam = 8;
constexpr size_t kSequence = 12;
constexpr size_t kPayload = 16;
} // namespace message_offset

// Field offsets of an audio packet.
namespace audio_offset {
constexpr size_t kMagic = 0;
constexpr size_t kLine = 4;
constexpr size_t kSamples = 8;
} // namespace audio_offset

// Command types (PC to box).
namespace command {
constexpr uint8_t kStreamStart = 2;
constexpr uint8_t kStreamStop = 3;
constexpr uint8_t kHeartbeat = 6;
constexpr uint8_t kStateQuery = 7;
constexpr uint8_t kLogin = 8;
constexpr uint8_t kLogout = 9;
constexpr uint8_t kClientMessage = 16;
constexpr uint8_t kWebServerSwitch = 17;
constexpr uint8_t kChannelCommand18 = 18;
} // namespace command

// Message types (box to PC).
namespace message {
constexpr uint8_t kLineOffline = 0;
constexpr uint8_t kLineOnHook = 1;
constexpr uint8_t kLineOffHook = 2;
constexpr uint8_t kRing = 3;
constexpr uint8_t kRingOff = 4;
constexpr uint8_t kRingDisappeared = 5;
constexpr uint8_t kFskCallerIdBytes = 6;
constexpr uint8_t kHeartbeatAnswer = 7;
constexpr uint8_t kLinesState = 8;
constexpr uint8_t kLoginAnswer = 9;
constexpr uint8_t kDeviceInfo = 10;
constexpr uint8_t kLogoutAnswer = 11;
constexpr uint8_t kDisconnect = 12;
constexpr uint8_t kVoiceOn = 13;
constexpr uint8_t kVoiceOff = 14;
constexpr uint8_t kCallerIdVerify = 17;
constexpr uint8_t kDtmfVerify = 18;
constexpr uint8_t kConnectionRequest = 19;
constexpr uint8_t kOnboardRecord = 33;
constexpr uint8_t kOnboardRecordTerminate = 34;
constexpr uint8_t kDtmfDigit = 128;
} // namespace message

// Line states as the boxes and the library number them.
namespace line_state {
constexpr int kOffHook = 1;
constexpr int kOnHook = 2;
constexpr int kRinging = 3;
constexpr int kOffline = 4;
} // namespace line_state

// Login refusal causes sent by a box (5 and 7 are the library's own).
namespace login_cause {
constexpr int kUnknownUser = 2;
constexpr int kWrongPassword = 3;
constexpr int kHeldByOtherClient = 4;
} // namespace login_cause

constexpr size_t kLoginUserOffset = 0; // in the login command's payload
constexpr size_t kLoginPasswordOffset = 16;
constexpr size_t kLoginTextField = 16;  // at most 15 characters plus a zero
constexpr size_t kSerialTextField = 20; // login answer, device information
constexpr size_t kVersion1Offset = 20;
constexpr size_t kVersion2Offset = 21;
constexpr size_t kOtherClientField = 30;   // address of the client holding a box, 29 chars
constexpr size_t kSerialRequestField = 32; // connection request: serial text
constexpr size_t kClientMessageMaxLength = 31;

constexpr size_t kStatusEntrySize = 4;
constexpr size_t kMaxStatusEntries = kMessagePayloadSize / kStatusEntrySize; // 38
constexpr size_t kLineStateEntrySize = 3;
constexpr size_t kMaxLineStateEntries = kMessagePayloadSize / kLineStateEntrySize; // 50

struct Command {
    uint8_t type = 0;
    uint8_t channel = 0;
    int32_t param = 0;
    int32_t value = 0;
    std::array<uint8_t, kCommandPayloadSize> payload{};
};

struct Message {
    uint8_t type = 0;
    uint8_t line = 0;
    int32_t param = 0;
    int32_t sequence = 0;
    std::array<uint8_t, kMessagePayloadSize> payload{};
};

struct AudioPacket {
    int32_t line = 0;
    std::array<uint8_t, kAudioSamplesPerPacket> samples{};
};

enum class RecordKind { Control, Audio, Unknown };

// Little-endian field access on raw bytes; callers guarantee the 4 bytes exist.
uint32_t readU32(const uint8_t *p);
int32_t readI32(const uint8_t *p);
void writeU32(uint8_t *p, uint32_t v);
void writeI32(uint8_t *p, int32_t v);

// Text of a fixed field: up to the first zero or the end of the field.
std::string readText(std::span<const uint8_t> field);
// Zero-fills the field and copies at most min(maxChars, field size) bytes of text.
void writeText(std::span<uint8_t> field, std::string_view text, size_t maxChars);

// Records of a datagram of `length` bytes that a receiver handles: none below one
// record, never more than eight.
size_t recordCount(size_t datagramLength);

// Kind of one record; Unknown when fewer than four bytes are given.
RecordKind classifyRecord(std::span<const uint8_t> record);

void packCommand(const Command &cmd, std::span<uint8_t, kCommandSize> out);
// False when the datagram is shorter than a command or carries another magic.
bool unpackCommand(std::span<const uint8_t> datagram, Command &out);

void packMessage(const Message &msg, std::span<uint8_t, kRecordSize> out);
// False when fewer than 168 bytes are given or the magic is not a control message's.
bool unpackMessage(std::span<const uint8_t> record, Message &out);

void packAudio(const AudioPacket &pkt, std::span<uint8_t, kRecordSize> out);
bool unpackAudio(std::span<const uint8_t> record, AudioPacket &out);

// --- Typed contents -----------------------------------------------------------

struct LoginRequest {
    int applicationKind = 0;
    int heartbeatIntervalMs = 0;
    int heartTimeoutMs = 0;
    std::string user;     // at most 15 characters
    std::string password; // at most 15 characters
};

Command makeLogin(const LoginRequest &req);
LoginRequest parseLogin(const Command &cmd);

// Commands 2 and 3: the PC's local port travels in param.
Command makeStreamCommand(bool start, uint8_t line, int32_t localPort);
// Command 16: `length` is cut to 31 and to the data given.
Command makeClientMessage(uint8_t line, int code, std::span<const uint8_t> data);
// Command with every field but the type zero (heartbeat, state query, logout).
Command makeBareCommand(uint8_t type, uint8_t channel = 0, int32_t param = 0);

struct LoginAnswer {
    bool accepted = false;
    int cause = 0;           // when refused
    int boxChannelCount = 0; // when accepted: the channel byte
    std::string serial;      // at most 20 characters
    uint8_t version1 = 0;
    uint8_t version2 = 0;
    std::string otherAddress; // cause 4: at most 29 characters
    int32_t otherPort = 0;    // cause 4: carried in the sequence field
};

Message makeLoginAccepted(uint8_t boxChannelCount, std::string_view serial, uint8_t version1,
                          uint8_t version2);
Message makeLoginRefused(int cause, std::string_view otherAddress = {}, int32_t otherPort = 0);
LoginAnswer parseLoginAnswer(const Message &msg);

struct DeviceInfo {
    std::string serial;
    uint8_t version1 = 0;
    uint8_t version2 = 0;
};

Message makeDeviceInfo(std::string_view serial, uint8_t version1, uint8_t version2);
DeviceInfo parseDeviceInfo(const Message &msg);

// Connection request (ConnMode 2): the box's serial number as text.
Message makeConnectionRequest(std::string_view serial);
std::string parseConnectionRequest(const Message &msg);

struct StatusEntry {
    int8_t line = 0;
    int8_t status = 0;
};

struct StatusReport {
    std::array<StatusEntry, kMaxStatusEntries> entries{};
    size_t count = 0;
};

// Heartbeat answer with a status report (param 1). The receiver reads as many
// entries as the sequence field says (capped by the box's channel count), and that
// field is also the box's running sequence number, set when the message is sent.
Message makeHeartbeatAnswer(std::span<const StatusEntry> entries);
// Entries of a heartbeat answer: none unless param is 1; at most `limit`, the
// sequence field and the payload's 38.
StatusReport parseStatusReport(const Message &msg, size_t limit);

struct LineStateEntry {
    int8_t state = 0;
    int8_t ringCount = 0;
    int8_t voice = 0;
};

struct LineStates {
    std::array<LineStateEntry, kMaxLineStateEntries> entries{};
    size_t count = 0;
};

Message makeLinesState(std::span<const LineStateEntry> entries);
// Entries of an EVT_LINES_STATE message: param / 3, clamped to `limit` and the payload.
LineStates parseLinesState(const Message &msg, size_t limit);

// A message whose payload is a text (verifications); the text is cut to the payload.
Message makeTextMessage(uint8_t type, uint8_t line, int32_t param, std::string_view text);
std::string payloadText(const Message &msg);

// FSK caller-ID bytes (message 6): param = their number, cut to the payload.
Message makeFskBytes(uint8_t line, std::span<const uint8_t> bytes);
// The bytes a message 6 carries: param clamped to 0 .. 152.
std::span<const uint8_t> fskBytes(const Message &msg);

} // namespace vbx::wire
