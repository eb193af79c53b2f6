/*
 * Holds the engine's stateless helpers: matching dialled key sequences against start and stop
 * keys, time-section and no-record checks, sequence IDs and duration text, the names of recording
 * files and folders, the codec word for recording, and the parsing of the clients' command
 * payloads. Every result depends only on the arguments; dates and times are split with
 * decodeDateTime.
 */
#include "engine/recording_rules.h"

#include "chanpub.h"
#include "store/call_log_record.h"
#include "store/file_ops.h"
#include "text_codec.h"
#include "vbx_net.h"

#include <cmath>
#include <cstdio>

namespace ls {

namespace {

// Pads to at least two digits: 7 gives "07", while 123 stays "123".
QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

// Gives YYMMDD when shortYear is set, otherwise YYYYMMDD.
QString stampOf(DateTime t, bool shortYear)
{
    const DateTimeFields f = decodeDateTime(t);
    const QString year = shortYear ? twoDigits(f.year % 100)
                                   : QString::number(f.year).rightJustified(4, QLatin1Char('0'));
    return year + twoDigits(f.month) + twoDigits(f.day);
}

QString clockOf(DateTime t)
{
    const DateTimeFields f = decodeDateTime(t);
    return twoDigits(f.hour) + twoDigits(f.minute) + twoDigits(f.second);
}

// The flag byte must lie within usable and equal 1, or the field is absent. The read is clipped to
// the bytes left: with usable 100, offset 90 and size 32, only 10 bytes are read, and an offset
// past usable gives an empty but present string.
std::optional<QString> fieldAt(const uint8_t *payload, int usable, int flagOffset, int offset,
                               int size)
{
    if (flagOffset >= usable || payload[flagOffset] != 1)
        return std::nullopt;
    const int available = std::min(size, std::max(0, usable - offset));
    const std::string_view raw = fieldText(payload + offset, static_cast<size_t>(available));
    return QString::fromStdString(decodeText(raw));
}

} // namespace

// A gap longer than kKeyWindowSeconds starts a new sequence with this digit; the time is updated
// either way.
void collectKey(QString &keys, DateTime &lastKeyTime, QChar d, DateTime now)
{
    if (secondsBetween(lastKeyTime, now) <= kKeyWindowSeconds)
        keys += d;
    else
        keys = QString(d);
    lastKeyTime = now;
}

// Keeps the longest tail that could still begin the key. With key "123" and keys "5512", the last
// two digits "12" match, so keys becomes "12"; with key "*9" and keys "4*", keys becomes "*".
void trimKeysAgainst(QString &keys, const QString &key)
{
    if (key.size() == 2 && !keys.isEmpty() && keys.back() == key.front()) {
        keys = keys.right(1);
    } else if (key.size() == 3 && keys.size() >= 2 && keys.right(2) == key.left(2)) {
        keys = keys.right(2);
    } else if (key.size() == 3 && !keys.isEmpty() && keys.back() == key.front()) {
        keys = keys.right(1);
    } else {
        keys.clear();
    }
}

// A key containing 'X' matches any digits once as many have been collected ("XXX" matches any
// three). Otherwise the match is exact. After a miss with as many digits as the key, a
// two-character key keeps the last digit if it could begin the key; an empty key clears keys on
// every call.
bool matchStartKey(QString &keys, const QString &startKey)
{
    if (!startKey.isEmpty() && startKey.contains(QLatin1Char('X'))) {
        if (keys.size() >= startKey.size()) {
            keys.clear();
            return true;
        }
        return false;
    }
    if (keys == startKey && !startKey.isEmpty()) {
        keys.clear();
        return true;
    }
    if (keys.size() >= startKey.size()) {
        if (startKey.size() == 2 && !keys.isEmpty() && keys.back() == startKey.front())
            keys = keys.right(1);
        else
            keys.clear();
    }
    return false;
}

// With StopKeyTrim::Always every miss is trimmed; otherwise trimming waits until keys is as long
// as the key. An empty stop key never matches.
bool matchStopKey(QString &keys, const QString &stopKey, StopKeyTrim trim)
{
    if (!stopKey.isEmpty() && keys == stopKey) {
        keys.clear();
        return true;
    }
    if (trim == StopKeyTrim::Always || keys.size() >= stopKey.size())
        trimKeysAgainst(keys, stopKey);
    return false;
}

// The comparison is on text, so timeText, from and to must share one fixed-width format. Bounds
// are inclusive, and a section whose from sorts after its to never matches.
bool inTimeSections(bool allDay, const std::array<TimeSection, 3> &sections,
                    const QString &timeText)
{
    if (allDay)
        return true;
    for (const TimeSection &s : sections) {
        if (s.enabled && QString::compare(timeText, s.from, Qt::CaseInsensitive) >= 0 &&
            QString::compare(timeText, s.to, Qt::CaseInsensitive) <= 0)
            return true;
    }
    return false;
}

// A pattern of up to 6 characters is compared with the start of the number, a longer one with its
// end: "0800" matches numbers beginning "0800". Empty patterns, and numbers shorter than the
// pattern, are skipped.
bool matchesNoRecordPattern(const QStringList &patterns, const QString &number)
{
    for (const QString &pattern : patterns) {
        const qsizetype len = pattern.size();
        if (len == 0 || number.size() < len)
            continue;
        const QString part = len <= 6 ? number.left(len) : number.right(len);
        if (part == pattern)
            return true;
    }
    return false;
}

// Gives YYMMDDhhmmss-NNNN, with "systemId-" in front when a system ID is set.
QString formatSeqId(const QString &systemId, DateTime now, int counter)
{
    const QString stamp = stampOf(now, true) + clockOf(now) + QLatin1Char('-') +
                          QString::number(counter).rightJustified(4, QLatin1Char('0'));
    return systemId.isEmpty() ? stamp : systemId + QLatin1Char('-') + stamp;
}

// Wraps from 9999 back to 1; 0 or a negative counter also restarts at 1.
int nextSequenceCounter(int counter)
{
    return (counter >= 9999 || counter < 1) ? 1 : counter + 1;
}

// The difference is in days; a non-positive or NaN difference gives zero. It is rounded to
// milliseconds, truncated to seconds and wraps at 24 hours, so 25 hours gives "01:00:00".
QString durationText(DateTime start, DateTime end)
{
    const double diff = end - start;
    if (!(diff > 0))
        return QStringLiteral("00:00:00");
    const auto totalMs = static_cast<int64_t>(std::floor(diff * 86400000.0 + 0.5));
    const int64_t secs = (totalMs / 1000) % 86400;
    return twoDigits(static_cast<int>(secs / 3600)) + QLatin1Char(':') +
           twoDigits(static_cast<int>(secs / 60 % 60)) + QLatin1Char(':') +
           twoDigits(static_cast<int>(secs % 60));
}

// "01:02:03" gives 3723; text that parseTime rejects gives nullopt.
std::optional<int> secondsOfTimeText(const QString &text)
{
    DateTime t = 0;
    if (!parseTime(text.trimmed().toStdString(), &t))
        return std::nullopt;
    const DateTimeFields f = decodeDateTime(t);
    return f.hour * 3600 + f.minute * 60 + f.second;
}

// A voice-started recording has no known direction.
QChar directionLetter(StartMode mode, bool incoming)
{
    if (mode == StartMode::Voice)
        return QLatin1Char('U');
    return incoming ? QLatin1Char('I') : QLatin1Char('O');
}

int recordedCallType(StartMode mode, bool incoming)
{
    if (mode == StartMode::Voice)
        return kCallUnknown;
    return incoming ? kCallInbound : kCallOutbound;
}

// For example, firstPart "3", letter 'I' and collision 2 give "3_<YYYYMMDD>_<hhmmss>_I_t2.wav".
QString recordingFileName(const QString &firstPart, DateTime start, QChar letter,
                          std::optional<int> collision)
{
    QString name = firstPart + QLatin1Char('_') + stampOf(start, false) + QLatin1Char('_') +
                   clockOf(start) + QLatin1Char('_') + letter;
    if (collision)
        name += QStringLiteral("_t") + QString::number(*collision);
    return name + QStringLiteral(".wav");
}

// Rule 0 uses the one-based channel number; any other rule uses the line name, with dots made
// underscores.
QString fileNameFirstPart(int fileNameRule, int channel, const QString &lineName)
{
    if (fileNameRule == 0)
        return QString::number(channel + 1);
    if (lineName.isEmpty())
        return {}; // the name then begins with "_" and the time stamp
    QString name = lineName;
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sanitizeFileName(name);
}

// Rule 1 gives a folder per channel; any other rule gives a folder per day.
QString recordingSubFolder(int folderRule, int channel, DateTime start)
{
    if (folderRule == 1)
        return QString::number(channel + 1);
    return stampOf(start, false);
}

// Gives empty when there is no number, so the rename adds nothing.
QString fileNameSuffix(const QString &number)
{
    if (number.isEmpty())
        return {};
    QString n = number;
    n.replace(QLatin1Char('*'), QLatin1Char('x'));
    // The suffix is cut at the first "." of a later rename, so none may stay in it.
    n.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QLatin1Char('_') + sanitizeFileName(n);
}

// The name is cut at its first dot and the suffix is inserted before a new upper-case ".WAV"; a
// name without a dot keeps its full text.
QString renamedFileName(const QString &fileName, const QString &suffix)
{
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? fileName : fileName.left(dot);
    return base + suffix + QStringLiteral(".WAV");
}

// Automatic gain control is added only when both the system and the line enable it.
int recordingFormatWord(int compressMode, bool systemAgc, bool lineAgc)
{
    // By the RecCompressMode of the settings; A-law for an unknown mode.
    static constexpr std::array<int, 5> kCodecByMode{
        VBX_CODEC_PCM16, VBX_CODEC_ALAW, VBX_CODEC_ULAW, VBX_CODEC_MS_ADPCM, VBX_CODEC_GSM610};
    int code = compressMode >= 0 && compressMode < static_cast<int>(kCodecByMode.size())
                   ? kCodecByMode[static_cast<size_t>(compressMode)]
                   : VBX_CODEC_ALAW;
    if (systemAgc && lineAgc)
        code |= VBX_RECMODE_AGC;
    return code;
}

// The length is clamped to the payload size. A null or too-short payload gives a default command,
// and fields whose flag is not set stay nullopt.
ClientCommand parseClientCommand(const uint8_t *payload, int length)
{
    ClientCommand c;
    const int usable = std::clamp(length, 0, static_cast<int>(CHANPUB_PAYLOAD_SIZE));
    if (payload == nullptr || usable <= CHANPUB_CMD_OFF_TYPE)
        return c;
    c.type = payload[CHANPUB_CMD_OFF_TYPE];
    c.caller = fieldAt(payload, usable, CHANPUB_CMD_OFF_CALLER_FLAG, CHANPUB_CMD_OFF_CALLER,
                       CHANPUB_CMD_CALLER_SIZE);
    c.callee = fieldAt(payload, usable, CHANPUB_CMD_OFF_CALLEE_FLAG, CHANPUB_CMD_OFF_CALLEE,
                       CHANPUB_CMD_CALLEE_SIZE);
    c.comment = fieldAt(payload, usable, CHANPUB_CMD_OFF_COMMENT_FLAG, CHANPUB_CMD_OFF_COMMENT,
                        CHANPUB_CMD_COMMENT_SIZE);
    return c;
}

// Each present field is added as " name: value,"; for example, a caller of "555" alone gives "
// callerid: 555,".
QString clientDetailsLine(const ClientCommand &command)
{
    QString line;
    if (command.caller)
        line += QStringLiteral(" callerid: ") + *command.caller + QLatin1Char(',');
    if (command.callee)
        line += QStringLiteral(" calleeid: ") + *command.callee + QLatin1Char(',');
    if (command.comment)
        line += QStringLiteral(" comment: ") + *command.comment + QLatin1Char(',');
    return line;
}

// Drops every character of text that appears anywhere in drop.
QString withoutChars(const QString &text, const QString &drop)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!drop.contains(c))
            out += c;
    }
    return out;
}

} // namespace ls
