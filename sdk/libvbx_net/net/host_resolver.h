// Finding a box's address from its configured host name.
#pragma once

#include <functional>
#include <string>

namespace vbx {

// Looks `host` up; true with the first IPv4 address as dotted text.
using HostLookup = std::function<bool(const std::string &host, char (&address)[20])>;

// Replaces the lookup (tests); an empty function restores getaddrinfo.
void setHostLookup(HostLookup lookup);

// Runs the installed lookup.
bool lookupHost(const std::string &host, char (&address)[20]);

} // namespace vbx
