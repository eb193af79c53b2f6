// The small decisions of the recording engine, free of any table or library, so
// each can be checked against a table of cases: key collection for key-controlled
// recording, time sections, no-record numbers, sequence numbers, durations, file
// names, the recording format word and the desktop client's command payload.
#pragma once

#include "date_time.h"
#include "engine/line_call.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace ls {

// Digits typed within this many seconds of each other belong to one key.
inline constexpr int kKeyWindowSeconds = 3;
// A digit this soon after a stop by key is thrown away.
inline constexpr int kKeyLockoutSeconds = 1;
// Longest dialled-digit text collected for a call.
inline constexpr int kMaxDialedLength = 36;
// Longest number suffix put into a file name from dialled digits.
inline constexpr int kMaxSuffixDigits = 20;
// Longest client note stored with a call.
inline constexpr int kMaxClientNoteLength = 50;
// Longest caller or callee number a desktop client may hand over.
inline constexpr int kMaxClientNumberLength = 20;

// Adds digit `d` to the key buffer: appended when the previous digit came at most
// 3 s before, otherwise the buffer restarts with it.
void collectKey(QString &keys, DateTime &lastKeyTime, QChar d, DateTime now);

// Keeps the part of `keys` that may still grow into `key` after a mismatch.
void trimKeysAgainst(QString &keys, const QString &key);

// Start-key matching on an idle line (the 1 s lock-out is the caller's). True
// when the recording is to start; the buffer is then cleared.
bool matchStartKey(QString &keys, const QString &startKey);

// Stop-key matching while recording. True when `keys` equals `stopKey` (buffer
// cleared). Otherwise the buffer is trimmed: in key mode only once it is as long
// as the key, in voice-and-remote mode always.
enum class StopKeyTrim { WhenLongEnough, Always };
bool matchStopKey(QString &keys, const QString &stopKey, StopKeyTrim trim);

struct TimeSection {
    bool enabled = false;
    QString from; // "hh:nn:ss"
    QString to;
};

// Whether `timeText` ("hh:nn:ss") lies in one of the enabled sections, bounds
// included; a section whose start is after its end never matches.
bool inTimeSections(bool allDay, const std::array<TimeSection, 3> &sections,
                    const QString &timeText);

// Whether `number` matches one of the patterns: up to 6 characters as a prefix,
// 7 or more as a suffix; exact and case-sensitive.
bool matchesNoRecordPattern(const QStringList &patterns, const QString &number);

// "[SystemID-]yyMMddhhnnss-NNNN".
QString formatSeqId(const QString &systemId, DateTime now, int counter);
// The counter after `counter`: 1 .. 9999, then 1 again.
int nextSequenceCounter(int counter);

// `end` - `start` as "hh:nn:ss": milliseconds dropped, wrapping at 24 h; a
// negative difference gives "00:00:00".
QString durationText(DateTime start, DateTime end);

// Seconds in a "hh:nn:ss" text; nothing for a text that is not one.
std::optional<int> secondsOfTimeText(const QString &text);

// The letter of the direction in a file name.
QChar directionLetter(StartMode mode, bool incoming);
// The call type of a recorded call's record.
int recordedCallType(StartMode mode, bool incoming);

// "<first>_yyyymmdd_hhnnss_<letter>.wav", or with "_t<n>" before ".wav" when
// `collision` is given. `firstPart` must already be sanitised.
QString recordingFileName(const QString &firstPart, DateTime start, QChar letter,
                          std::optional<int> collision = std::nullopt);

// The first part of a file name: the 1-based channel number, or with
// `fileNameRule` other than 0 the line name made fit for a file name (separators
// and "." become "_").
QString fileNameFirstPart(int fileNameRule, int channel, const QString &lineName);

// The sub-folder of a recording: "yyyymmdd" of the start, or the 1-based channel
// number when `folderRule` is 1.
QString recordingSubFolder(int folderRule, int channel, DateTime start);

// The number suffix of a call's file: "_" + number, "*" written as "x", every
// character that may not stand in a file name made "_". Empty for no number.
QString fileNameSuffix(const QString &number);

// The name a recording gets at call end: its name up to the first ".", the
// suffix, ".WAV".
QString renamedFileName(const QString &fileName, const QString &suffix);

// The 16-bit value given to the library for a recording: the codec of the
// compression setting plus 0x2000 when both AGC switches are on.
int recordingFormatWord(int compressMode, bool systemAgc, bool lineAgc);

// A desktop client's command, each text read only within its field.
struct ClientCommand {
    int type = 0;
    std::optional<QString> caller; // present when its flag byte is 1
    std::optional<QString> callee;
    std::optional<QString> comment;
};
ClientCommand parseClientCommand(const uint8_t *payload, int length);
// The details line of types 2 and 3 (" callerid: %s," ...), empty when none.
QString clientDetailsLine(const ClientCommand &command);

// Removes every character of `drop` from `text`.
QString withoutChars(const QString &text, const QString &drop);

} // namespace ls
