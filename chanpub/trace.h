// The library's debug trace: short lines on standard error, written only when
// the environment variable CHANPUB_TRACE is set (read at chanpub_init).
#pragma once

namespace chanpub {

void enableTraceFromEnvironment();
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace chanpub
