// Starting and stopping the library's network: the sockets (one per board in
// ConnMode 1, probing up to 30 ports from LocalIP/Port; one shared in ConnMode
// 2), the receive threads, the command sender (30 ms) and the board supervisor
// (100 ms). When the host has no usable address yet, or the configured
// LocalIP is not (yet) an address of this host, a retry thread tries the start
// again every 4.5 s: a PC whose network comes up after the library connects
// then.
#pragma once

#include <cstdint>
#include <string>

namespace vbx {

enum class NetStartResult {
    Started,
    NoNetwork,     // the host has no usable address
    AddressAbsent, // LocalIP is not an address of this host
    NoSocket,      // a bind failed otherwise (port taken, not an address)
};

// vbx_init step 8: 0 when the network runs or waits for an address (retry
// thread started), -2 when no socket could be bound.
int beginNetwork();
// vbx_release step 5: puts connected boards into the logout state, waits for
// the logouts to leave, stops every thread and closes the sockets.
void endNetwork();

// One attempt of the start (the retry thread calls it too).
NetStartResult startNetwork();

// The first IPv4 address of an interface that is up and not a loopback, as
// dotted text; empty when there is none.
std::string hostFirstAddress();

// Local port of the shared socket (ConnMode 2) or of a board's socket; 0 when
// not bound.
int boundLocalPort(int board);

} // namespace vbx
