/*
 * Builds an FSK caller-ID message in two steps. The body is laid out either as a plain
 * concatenation or as typed parameters, then wrapped in type, length and checksum. fskDateTimeNow
 * supplies the local date and time text the body starts with.
 */
#include "caller_id.h"

#include <cstdio>
#include <ctime>

namespace vbxsim {

std::vector<uint8_t> buildFskCallerId(const std::string &number, int options,
                                      const std::string &dateTime)
{
    std::vector<uint8_t> body;
    uint8_t type = 0x04;
    // Either option selects the multiple data layout; without a number, parameter 4 replaces the
    // number.
    if (options & (kFskMultipleData | kFskWithoutNumber)) {
        type = 0x80;
        body.push_back(1);
        body.push_back(static_cast<uint8_t>(dateTime.size()));
        body.insert(body.end(), dateTime.begin(), dateTime.end());
        if (options & kFskWithoutNumber) {
            body.push_back(4); // reason for absence of number: unavailable
            body.push_back(1);
            body.push_back('O');
        } else {
            body.push_back(2);
            body.push_back(static_cast<uint8_t>(number.size()));
            body.insert(body.end(), number.begin(), number.end());
        }
    } else {
        body.insert(body.end(), dateTime.begin(), dateTime.end());
        body.insert(body.end(), number.begin(), number.end());
    }
    std::vector<uint8_t> message;
    message.reserve(body.size() + 3);
    message.push_back(type);
    // The length is the body alone, not counting the type, length or checksum bytes.
    message.push_back(static_cast<uint8_t>(body.size()));
    for (uint8_t b : body) {
        message.push_back(b);
    }
    unsigned sum = 0;
    for (uint8_t b : message) {
        sum += b;
    }
    // Negating the running sum makes the full total 0 modulo 256. For example, bytes summing to
    // 0x1F3 get checksum 0x0D.
    uint8_t checksum = static_cast<uint8_t>(-sum);
    if (options & kFskBadChecksum) {
        ++checksum;
    }
    message.push_back(checksum);
    return message;
}

std::string fskDateTimeNow()
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[64];
    // March 7 at 09:05 gives "03070905"; tm_mon counts from 0, hence the +1.
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min);
    return text;
}

} // namespace vbxsim
