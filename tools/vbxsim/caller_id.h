// FSK caller-ID bursts as a box passes them on after demodulating them: the
// standard single data message (type 0x04: 8 bytes of date and time "MMDDhhmm",
// then the number) or multiple data message (type 0x80: parameters {type,
// length, data}, date and time as type 1, the number as type 2), each as
// {type, length L, L body bytes, checksum} where the checksum makes the sum of
// all bytes 0 modulo 256.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vbxsim {

enum FskOption : int {
    kFskMultipleData = 1,  // multiple data message instead of single
    kFskWithoutNumber = 2, // multiple data message carrying no number parameter
    kFskSplit = 4,         // sent in two box messages
    kFskBadChecksum = 8,   // checksum off by one
};

// `dateTime` is the 8 characters "MMDDhhmm".
std::vector<uint8_t> buildFskCallerId(const std::string &number, int options,
                                      const std::string &dateTime);

// Current local date and time as "MMDDhhmm".
std::string fskDateTimeNow();

} // namespace vbxsim
