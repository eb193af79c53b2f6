#include "host_resolver.h"

#include <arpa/inet.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>

namespace vbx {
namespace {

std::mutex lookupLock;
HostLookup installedLookup;

bool systemLookup(const std::string &host, char (&address)[20])
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return false;
    const auto *in = reinterpret_cast<const sockaddr_in *>(result->ai_addr);
    const bool ok = inet_ntop(AF_INET, &in->sin_addr, address, sizeof address) != nullptr;
    freeaddrinfo(result);
    return ok;
}

} // namespace

void setHostLookup(HostLookup lookup)
{
    std::lock_guard<std::mutex> guard(lookupLock);
    installedLookup = std::move(lookup);
}

bool lookupHost(const std::string &host, char (&address)[20])
{
    HostLookup lookup;
    {
        std::lock_guard<std::mutex> guard(lookupLock);
        lookup = installedLookup;
    }
    return lookup ? lookup(host, address) : systemLookup(host, address);
}

} // namespace vbx
