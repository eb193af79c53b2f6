// Small helpers the recording engine's source files share: the language texts of
// its log lines and the stepped clock's now. Internal to engine/.
#pragma once

#include "clock.h"
#include "config/language_table.h"

#include <QLatin1String>
#include <QString>

#include <cstdint>

namespace ls::engine_support {

inline QString L(const char *key)
{
    return LangText(QLatin1String(key));
}

inline QString num(int64_t v)
{
    return QString::number(v);
}

inline DateTime now()
{
    return clock().now();
}

inline int64_t secsSince(DateTime earlier)
{
    return secondsBetween(earlier, now());
}

} // namespace ls::engine_support
