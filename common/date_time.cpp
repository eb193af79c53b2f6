/*
 * Converts between day-count doubles and calendar fields. A value is rounded to whole
 * milliseconds, whole days are split off by floor division, and day numbers are mapped through the
 * civil-date algorithm, shifted by the 25569 days to the Unix epoch. Unix times go through the C
 * library's local time zone, with localtime_r one way and mktime the other. Formatting and parsing
 * work on the decoded fields. The parsers check ranges themselves and accept only text that sscanf
 * consumes in full.
 */
#include "date_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace ls {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t kUnixEpochDays = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Moves January and February to the end of the previous year, so a leap day is the last day of
    // its year; era is floored, so years below 0 land in the right 400-year block of 146097 days.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int *year, int *month, int *day)
{
    // Inverse of daysFromCivil: mp counts months from March, so m <= 2 belongs to the next
    // calendar year, which the final year fixup adds back.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(y + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

// The value as whole milliseconds of local wall time since 1899-12-30.
int64_t toMs(DateTime value)
{
    // Rounds to the nearest millisecond, e.g. 0.5 gives 43200000; a value 0.4 ms before midnight
    // rounds up to the next day's 00:00:00.000.
    return static_cast<int64_t>(std::llround(value * static_cast<double>(kMsPerDay)));
}

int64_t floorDiv(int64_t a, int64_t b)
{
    // C++ division truncates toward zero; this floors instead, so floorDiv(-1, 1000) is -1, not 0.
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

bool parseFields(const std::string &text, char separator, int *a, int *b, int *c)
{
    char sep1 = 0;
    char sep2 = 0;
    int consumed = 0;
    // %n stores how many characters were read; requiring it to equal the size rejects trailing
    // text such as "1-2-3x". %d skips leading blanks, so " 1-2-3" still passes.
    if (std::sscanf(text.c_str(), "%d%c%d%c%d%n", a, &sep1, b, &sep2, c, &consumed) != 5)
        return false;
    return sep1 == separator && sep2 == separator && static_cast<size_t>(consumed) == text.size();
}

} // namespace

DateTime encodeDate(int year, int month, int day)
{
    // encodeDate(1970, 1, 1) gives 0 + 25569 = 25569.
    return static_cast<double>(
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kUnixEpochDays);
}

DateTime encodeTime(int hour, int minute, int second, int millisecond)
{
    // encodeTime(12, 0, 0) gives 43200000 / 86400000 = 0.5.
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) /
           static_cast<double>(kMsPerDay);
}

DateTime encodeDateTime(const DateTimeFields &f)
{
    return encodeDate(f.year, f.month, f.day) +
           encodeTime(f.hour, f.minute, f.second, f.millisecond);
}

DateTimeFields decodeDateTime(DateTime value)
{
    const int64_t ms = toMs(value);
    // Flooring keeps the time of day non-negative before the base date: -0.25 gives days -1 and
    // inDay 64800000, which decodes to 18:00 on 1899-12-29.
    const int64_t days = floorDiv(ms, kMsPerDay);
    int64_t inDay = ms - days * kMsPerDay;
    DateTimeFields f;
    civilFromDays(days - kUnixEpochDays, &f.year, &f.month, &f.day);
    f.millisecond = static_cast<int>(inDay % 1000);
    inDay /= 1000;
    f.second = static_cast<int>(inDay % 60);
    inDay /= 60;
    f.minute = static_cast<int>(inDay % 60);
    f.hour = static_cast<int>(inDay / 60);
    return f;
}

std::tm localTimeOf(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

DateTime dateTimeFromUnix(double unixSeconds)
{
    // Floor rather than truncation keeps the millisecond part in 0..999 for negative input: -0.25
    // gives whole -1 and 750 ms.
    const double whole = std::floor(unixSeconds);
    const std::tm tm = localTimeOf(static_cast<std::time_t>(whole));
    DateTimeFields f;
    f.year = tm.tm_year + 1900;
    f.month = tm.tm_mon + 1;
    f.day = tm.tm_mday;
    f.hour = tm.tm_hour;
    f.minute = tm.tm_min;
    f.second = tm.tm_sec;
    f.millisecond = static_cast<int>((unixSeconds - whole) * 1000.0);
    return encodeDateTime(f);
}

double unixFromDateTime(DateTime value)
{
    const DateTimeFields f = decodeDateTime(value);
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    // -1 lets mktime decide whether daylight saving applies to these local fields.
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm)) + f.millisecond / 1000.0;
}

DateTime dateTimeNow()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return dateTimeFromUnix(static_cast<double>(ms) / 1000.0);
}

std::string formatDate(DateTime value)
{
    const DateTimeFields f = decodeDateTime(value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", f.year, f.month, f.day);
    return text;
}

std::string formatTime(DateTime value)
{
    const DateTimeFields f = decodeDateTime(value);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", f.hour, f.minute, f.second);
    return text;
}

bool parseDate(const std::string &text, DateTime *out)
{
    int y = 0;
    int m = 0;
    int d = 0;
    if (!parseFields(text, '-', &y, &m, &d))
        return false;
    // February allows 29 here; the leap-year test below rejects it in other years, e.g. 1900,
    // which is divisible by 100 but not by 400.
    static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > kDaysInMonth[m - 1])
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (m == 2 && d == 29 && !leap)
        return false;
    if (out)
        *out = encodeDate(y, m, d);
    return true;
}

bool parseTime(const std::string &text, DateTime *out)
{
    int h = 0;
    int n = 0;
    int s = 0;
    if (!parseFields(text, ':', &h, &n, &s))
        return false;
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59)
        return false;
    if (out)
        *out = encodeTime(h, n, s);
    return true;
}

int64_t secondsBetween(DateTime earlier, DateTime later)
{
    return floorDiv(toMs(later), 1000) - floorDiv(toMs(earlier), 1000);
}

} // namespace ls
