// Finding a box's address from its configured host name, off the supervisor's
// pass. A lookup can take seconds when a name server is slow or gone; done in
// the pass it would hold up the heartbeats and time-outs of every box. One
// resolver thread takes the lookups one at a time; the supervisor asks and
// polls without waiting:
//
//   pass n:   pollResolution -> Pending (lookup queued)
//   pass n+k: pollResolution -> Resolved (address) | Failed
//
// The last address a board's name gave is kept, so a login can go there while
// a new lookup of the same name is slow.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vbx {

// Looks `host` up; true with the first IPv4 address as dotted text.
using HostLookup = std::function<bool(const std::string &host, char (&address)[20])>;

// Replaces the lookup (tests); an empty function restores getaddrinfo.
void setHostLookup(HostLookup lookup);

// Runs the installed lookup on the calling thread.
bool lookupHost(const std::string &host, char (&address)[20]);

// The resolver thread, started with the network and stopped with it. Stopping
// waits for a lookup in progress.
void startResolver();
void stopResolver();

enum class Resolution { Pending, Resolved, Failed };

// Board `board`'s lookup of `host`: queues one when none is asked for (noting
// `nowMs` as the time it was asked), else reports it. A result is handed out
// once; the next call asks again. `askedAtMs` receives the time of the ask.
Resolution pollResolution(int board, const std::string &host, uint32_t nowMs, char (&address)[20],
                          uint32_t *askedAtMs);
// Drops the board's ask (its lookup may still run; its answer then only
// refreshes the last good address).
void abandonResolution(int board);
// The last address `host` gave for this board; false when there is none.
bool lastGoodAddress(int board, const std::string &host, char (&address)[20]);

} // namespace vbx
