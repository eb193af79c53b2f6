// The text of an event, as vbx_translate_event writes it: one format per code,
// "[%02d] ..." with the channel, the result texts of code 104 and the
// undefined-code text for every code without one.
#pragma once

#include "vbx_net.h"

#include <cstddef>

namespace vbx {

// Writes the text into out (outSize >= 64 suffices) and returns its length,
// except for codes 104 and 105, which return 0.
int translateEvent(const VBX_EVENT &event, char *out, size_t outSize);

} // namespace vbx
