/*
 * Collects FSK caller-ID bytes across box messages into the caller's buffer and decodes the
 * message once its length and checksum hold. Bytes before a message type are dropped, so
 * collection resynchronises on the next 0x04 or 0x80. `count` is both input and output and marks
 * how many buffered bytes persist between calls.
 */
#include "fsk_callerid.h"

#include <algorithm>

namespace vbx::media {
namespace {

constexpr uint8_t kSingleDataMessage = 0x04;
constexpr uint8_t kMultipleDataMessage = 0x80;
constexpr uint8_t kParameterCallingNumber = 2;
constexpr size_t kDateTimeBytes = 8;

std::string takeNumber(const uint8_t *text, size_t length)
{
    // Caps the number at 63 characters and ends it at the first zero byte.
    length = std::min(length, kCallerIdMaxChars);
    const auto *end = std::find(text, text + length, uint8_t{0});
    return std::string(reinterpret_cast<const char *>(text), static_cast<size_t>(end - text));
}

} // namespace

FskOutcome fskCollect(uint8_t *buffer, int &count, std::span<const uint8_t> bytes,
                      std::string &number)
{
    // A negative count is read as empty and an oversized one as full, so the writes below stay
    // inside the buffer.
    size_t stored = count < 0 ? 0 : std::min(static_cast<size_t>(count), kFskMaxStoredBytes);
    for (const uint8_t byte : bytes) {
        if (stored == 0) {
            if (byte == kSingleDataMessage || byte == kMultipleDataMessage) {
                buffer[stored++] = byte;
            }
        } else if (stored < kFskMaxStoredBytes) {
            buffer[stored++] = byte;
        }
    }
    count = static_cast<int>(stored);
    if (stored == 0) {
        return FskOutcome::Waiting;
    }
    if (stored < 2) {
        return FskOutcome::Incomplete;
    }
    const uint8_t *message = buffer;
    // A whole message is 3 + L bytes: with L = 10 it needs 13 stored bytes.
    const size_t bodyLength = message[1];
    if (stored < 3 + bodyLength) {
        return FskOutcome::Incomplete;
    }
    unsigned sum = 0;
    for (size_t i = 0; i < bodyLength + 2; ++i) {
        sum += message[i];
    }
    // E.g. bytes 04 01 30 sum to 0x35, so the checksum must be 0xcb to reach 0x100.
    if (((sum + message[bodyLength + 2]) & 0xff) != 0) {
        // A complete message that is wrong: start over, so that the box's next
        // transmission of it in the same call can still be decoded.
        count = 0;
        return FskOutcome::ChecksumFailed;
    }

    const uint8_t *body = message + 2;
    if (message[0] == kSingleDataMessage) {
        // A single data message needs at least one byte after the 8 bytes of date and time.
        if (bodyLength < kDateTimeBytes + 1) {
            return FskOutcome::NoNumber;
        }
        number = takeNumber(body + kDateTimeBytes, bodyLength - kDateTimeBytes);
        return FskOutcome::Decoded;
    }
    size_t offset = 0;
    // Walks the parameters in order; a parameter whose length runs past the body ends the search
    // with NoNumber.
    while (offset + 2 <= bodyLength) {
        const uint8_t type = body[offset];
        const size_t length = body[offset + 1];
        if (offset + 2 + length > bodyLength) {
            break;
        }
        if (type == kParameterCallingNumber) {
            number = takeNumber(body + offset + 2, length);
            return FskOutcome::Decoded;
        }
        offset += 2 + length;
    }
    return FskOutcome::NoNumber;
}

} // namespace vbx::media
