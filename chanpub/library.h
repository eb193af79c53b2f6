// The library instance behind the chanpub_ functions: the state created by
// chanpub_init and the UDP server. Internal; tests reach it to learn the port
// the server bound.
#pragma once

#include <cstdint>

namespace chanpub {

// The port the running server is bound to; 0 when not initialised or stopped.
uint16_t serverPort();

} // namespace chanpub
