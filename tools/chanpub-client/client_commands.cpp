/*
 * Turns typed command lines into request datagrams or local wait/quit actions, and turns server
 * datagrams into one-line descriptions. parseCommand splits the line into words and picks the
 * verb. request() builds the datagram with its magic, type and channel. The login code or the
 * command payload is then written after the header, with detail fields filled through parseDetails
 * and putText. Command datagrams also get a length and a sequence number taken from the caller's
 * counter, which is the only state carried between calls. describeReply checks the size and the
 * reply magic, then switches on the type byte.
 */
#include "client_commands.h"

#include "chanpub.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace chanpub_client {

namespace wire = chanpub::wire;

namespace {

// Splits on spaces and tabs only, and runs of them give no empty words, so "  start\t2 " gives
// {"start", "2"}. The views point into `line`, so they stay valid only while the caller's text
// does.
std::vector<std::string_view> splitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        std::size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') {
            ++end;
        }
        if (end > i) {
            words.push_back(line.substr(i, end - i));
        }
        i = end;
    }
    return words;
}

// Base-10 from_chars must use up the whole text, so "12x" and "" fail, and so does a value that
// overflows int64.
bool parseInt(std::string_view text, int64_t &value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Callers pass a non-empty `words`, because words[0] names the verb in the message. "login
// 99999999999" parses as int64 but is above INT32_MAX, so it fails here. Negative channels in
// range are passed on.
bool parseChannel(const std::vector<std::string_view> &words, int32_t &channel, std::string &error)
{
    int64_t value = 0;
    if (words.size() < 2 || !parseInt(words[1], value) || value < INT32_MIN || value > INT32_MAX) {
        error = std::string(words[0]) + ": a channel number is needed";
        return false;
    }
    channel = int32_t(value);
    return true;
}

// Puts a text field with its flag byte into the payload; the field keeps its
// terminating zero.
bool putText(uint8_t *payload, std::size_t flagOffset, std::size_t offset, std::size_t size,
             std::string_view text, const char *what, std::string &error)
{
    // `size` counts the terminating zero. A 39-byte field takes at most 38 characters, which
    // matches the "longer than 38" message the test expects for the caller field.
    if (text.size() >= size) {
        error = std::string(what) + " longer than " + std::to_string(size - 1) + " bytes";
        return false;
    }
    payload[flagOffset] = 1;
    // Only the characters are copied. The zero after them is whatever byte is already in the
    // payload.
    std::copy(text.begin(), text.end(), payload + offset);
    return true;
}

// Details start at words[2], after the verb and the channel. note= ends the scan, because it takes
// the rest of the line.
bool parseDetails(std::string_view line, const std::vector<std::string_view> &words,
                  uint8_t *payload, std::string &error)
{
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (word.starts_with("caller=")) {
            if (!putText(payload, CHANPUB_CMD_OFF_CALLER_FLAG, CHANPUB_CMD_OFF_CALLER,
                         CHANPUB_CMD_CALLER_SIZE, word.substr(7), "caller number", error)) {
                return false;
            }
        } else if (word.starts_with("callee=")) {
            if (!putText(payload, CHANPUB_CMD_OFF_CALLEE_FLAG, CHANPUB_CMD_OFF_CALLEE,
                         CHANPUB_CMD_CALLEE_SIZE, word.substr(7), "callee number", error)) {
                return false;
            }
        } else if (word.starts_with("note=")) {
            // The note runs to the end of the line, spaces included.
            const std::size_t at = std::size_t(word.data() - line.data()) + 5;
            // Taken from `line` rather than `words`, so inner runs of spaces survive, as in "VIP
            // customer".
            std::string_view note = line.substr(at);
            while (!note.empty() &&
                   (note.back() == ' ' || note.back() == '\t' || note.back() == '\r')) {
                note.remove_suffix(1);
            }
            return putText(payload, CHANPUB_CMD_OFF_COMMENT_FLAG, CHANPUB_CMD_OFF_COMMENT,
                           CHANPUB_CMD_COMMENT_SIZE, note, "note", error);
        } else {
            error = "unknown detail '" + std::string(word) + "' (caller=, callee=, note=)";
            return false;
        }
    }
    return true;
}

// logout and heartbeat pass channel 0.
wire::Datagram request(uint8_t type, int32_t chan)
{
    wire::Datagram d = wire::makeDatagram(wire::kRequestMagic, type);
    wire::putI32(d.data() + wire::kOffChan, chan);
    return d;
}

} // namespace

bool parseCommand(std::string_view line, int32_t &nextSeq, Command &out, std::string &error)
{
    // Resets `out`, so a blank line, a comment or any failure leaves kind kNone. kind is set only
    // on the success paths.
    out = Command{};
    const auto words = splitWords(line);
    // Leading blanks were dropped by splitWords, so "  # a comment" is still a comment.
    if (words.empty() || words[0].starts_with('#')) {
        return true;
    }
    const std::string_view verb = words[0];
    int32_t channel = 0;
    if (verb == "login") {
        if (!parseChannel(words, channel, error)) {
            return false;
        }
        // A missing code is an empty view, so nothing is copied.
        const std::string_view code = words.size() > 2 ? words[2] : std::string_view();
        // Using >= keeps at least one byte of the data area for the code's terminating zero.
        if (code.size() >= wire::kDataSize) {
            error = "access code too long";
            return false;
        }
        out.datagram = request(wire::kLogin, channel);
        std::copy(code.begin(), code.end(), out.datagram.begin() + wire::kOffData);
    } else if (verb == "logout") {
        // Channel 0 is sent whatever was typed after the verb.
        out.datagram = request(wire::kLogout, 0);
    } else if (verb == "heartbeat") {
        out.datagram = request(wire::kHeartbeat, 0);
    } else if (verb == "start" || verb == "stop" || verb == "details" || verb == "details-stop") {
        if (!parseChannel(words, channel, error)) {
            return false;
        }
        out.datagram = request(wire::kCommand, channel);
        uint8_t *payload = out.datagram.data() + wire::kOffData;
        uint8_t type = CHANPUB_CMD_START_REC;
        if (verb == "stop") {
            type = CHANPUB_CMD_STOP_REC;
        } else if (verb == "details") {
            type = CHANPUB_CMD_DETAILS;
        } else if (verb == "details-stop") {
            type = CHANPUB_CMD_DETAILS_STOP;
        }
        payload[CHANPUB_CMD_OFF_TYPE] = type;
        if (type == CHANPUB_CMD_DETAILS || type == CHANPUB_CMD_DETAILS_STOP) {
            if (!parseDetails(line, words, payload, error)) {
                return false;
            }
        } else if (words.size() > 2) {
            error = std::string(verb) + " takes only a channel number";
            return false;
        }
        // Only the command verbs take a sequence number. login, logout and heartbeat leave nextSeq
        // alone, and so does any failure, since those return earlier.
        wire::putI32(out.datagram.data() + wire::kOffLen, int32_t(wire::kDataSize));
        wire::putI32(out.datagram.data() + wire::kOffSeq, nextSeq++);
    } else if (verb == "wait") {
        int64_t ms = 0;
        // Exactly one argument is accepted, from 0 to one hour.
        if (words.size() != 2 || !parseInt(words[1], ms) || ms < 0 || ms > 3600000) {
            error = "wait: milliseconds from 0 to 3600000 are needed";
            return false;
        }
        out.kind = Command::kWait;
        out.waitMs = uint32_t(ms);
        return true;
    } else if (verb == "quit") {
        out.kind = Command::kQuit;
        return true;
    } else {
        error = "unknown command '" + std::string(verb) +
                "' (login, logout, start, stop, details, details-stop, heartbeat, wait, quit)";
        return false;
    }
    // Reached only by login, logout, heartbeat and the four command verbs.
    out.kind = Command::kSend;
    return true;
}

std::string describeReply(const uint8_t *data, std::size_t size)
{
    // Anything but a full-size datagram with the reply magic is rejected here, which is why the
    // caller reports the true received length.
    if (size != wire::kDatagramSize || wire::getU32(data) != wire::kReplyMagic) {
        return "ignored " + std::to_string(size) + "-byte datagram (not a server reply)";
    }
    const int32_t result = wire::getI32(data + wire::kOffResult);
    const int32_t seq = wire::getI32(data + wire::kOffSeq);
    auto withResult = [result](const char *what, const char *meaning) {
        return std::string(what) + ": " + meaning + " (" + std::to_string(result) + ")";
    };
    switch (data[wire::kOffType]) {
    case wire::kLoginReply:
        switch (result) {
        case 1:
            return withResult("login reply", "accepted");
        case -1:
            return withResult("login reply", "no such channel");
        case -2:
            return withResult("login reply", "wrong access code");
        case -3:
            return withResult("login reply", "channel held by another client");
        default:
            return withResult("login reply", "unknown result");
        }
    case wire::kLogoutReply:
        return withResult("logout reply", result == 1 ? "channel released" : "held no channel");
    case wire::kCommandAck:
        // The ack carries the echoed sequence number, so it can be matched with the command that
        // was sent.
        return withResult(("command ack seq=" + std::to_string(seq)).c_str(),
                          result == 1 ? "accepted" : "channel not held");
    case wire::kStatus:
        // The first two data bytes are shown as numbers.
        return "status: state1=" + std::to_string(data[wire::kOffData]) +
               " state2=" + std::to_string(data[wire::kOffData + 1]);
    case wire::kHeartbeatTimeout:
        return "heartbeat time-out: attachment dropped";
    case wire::kCodeChanged:
        return "access code changed";
    default:
        return "unknown reply type " + std::to_string(data[wire::kOffType]);
    }
}

} // namespace chanpub_client
