// Date-time values of the system: a double counting days since 1899-12-30 00:00
// local time, the time of day as its fraction. Dates are written "yyyy-mm-dd",
// times "hh:nn:ss". Differences in seconds are taken on whole Unix seconds.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace ls {

using DateTime = double;

struct DateTimeFields {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Local wall-clock now.
DateTime dateTimeNow();
DateTime encodeDateTime(const DateTimeFields &fields);
DateTime encodeDate(int year, int month, int day);
DateTime encodeTime(int hour, int minute, int second, int millisecond = 0);
DateTimeFields decodeDateTime(DateTime value);

// Conversions to and from Unix time (seconds since 1970-01-01 UTC) through the
// local time zone.
DateTime dateTimeFromUnix(double unixSeconds);
double unixFromDateTime(DateTime value);

std::string formatDate(DateTime value); // "yyyy-mm-dd"
std::string formatTime(DateTime value); // "hh:nn:ss" (milliseconds dropped)
// Parses "yyyy-mm-dd" / "hh:nn:ss" (also "h:n:s"); returns false on bad text.
bool parseDate(const std::string &text, DateTime *out);
bool parseTime(const std::string &text, DateTime *out);

// Whole seconds from `earlier` to `later`: both are first cut to whole Unix
// seconds, so 10:00:00.900 to 10:00:01.100 is one second.
int64_t secondsBetween(DateTime earlier, DateTime later);

// Local calendar fields of a Unix time (thread-safe localtime).
std::tm localTimeOf(std::time_t t);

} // namespace ls
