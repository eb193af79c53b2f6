// DTMF caller IDs: digits that arrive while the line is on-hook or ringing are
// collected by the receive path; once at least MinLen digits are stored and no
// digit came for Timeout ms, the supervisor turns them into a caller ID. A call
// gets at most one FSK caller ID, or up to two DTMF ones (slot 0, then slot 1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vbx::media {

struct DtmfCallerIdSettings {
    bool enabled = true;
    int minLength = 3;
    uint32_t timeoutMs = 400;
};

inline constexpr int kCallerIdKindFsk = 1;
inline constexpr int kCallerIdKindDtmf = 2;

// The caller ID to complete now, or nothing. `callerIdCount` and `callerIdKind`
// describe the caller IDs the call already has; ticks are milliseconds.
std::optional<std::string> completeDtmfCallerId(const DtmfCallerIdSettings &settings,
                                                std::string_view digits, int callerIdCount,
                                                int callerIdKind, uint32_t lastDigitTick,
                                                uint32_t nowTick);

} // namespace vbx::media
