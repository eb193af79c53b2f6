/*
 * Decides, on a supervisor pass, whether the DTMF digits collected for a call become a caller ID
 * now, and trims leading zeros from the number it returns.
 */
#include "dtmf_callerid.h"

namespace vbx::media {

std::optional<std::string> completeDtmfCallerId(const DtmfCallerIdSettings &settings,
                                                std::string_view digits, int callerIdCount,
                                                int callerIdKind, uint32_t lastDigitTick,
                                                uint32_t nowTick)
{
    // Nothing more once the call has two caller IDs, or has one that came by FSK.
    if (!settings.enabled || callerIdCount >= 2 ||
        (callerIdCount == 1 && callerIdKind == kCallerIdKindFsk)) {
        return std::nullopt;
    }
    if (digits.empty() || digits.size() < static_cast<size_t>(settings.minLength) ||
        nowTick - lastDigitTick <= settings.timeoutMs) {
        return std::nullopt;
    }
    std::string number(digits);
    // "0001234" becomes "1234" and "0000" becomes "0"; "000" stays as it is because it has only
    // three digits.
    if (number.size() > 3 && number.starts_with("000")) {
        // Keep the last digit of an all-zero number rather than report an empty one.
        const size_t firstKept = number.find_first_not_of('0');
        number.erase(0, firstKept == std::string::npos ? number.size() - 1 : firstKept);
    }
    return number;
}

} // namespace vbx::media
