/*
 * Runs host-name lookups on one background thread so the caller polls instead of blocking.
 * pollResolution records an ask in the board's slot and queues the board index. resolverLoop pops
 * the index, drops the lock during the lookup, and then fills the slot only if the same host is
 * still asked for and not yet answered. Every successful lookup also becomes the slot's last good
 * address, whether or not the ask survived. stopResolver joins the thread after any lookup in
 * progress.
 */
#include "host_resolver.h"

#include "lib_config.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <thread>

namespace vbx {
namespace {

std::mutex lookupLock;
HostLookup installedLookup;

// Uses the first IPv4 result. The 20-byte buffer fits any dotted quad with its terminator.
bool systemLookup(const std::string &host, char (&address)[20])
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    // A failed or empty lookup returns before freeaddrinfo, since there is no list to free.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return false;
    const auto *in = reinterpret_cast<const sockaddr_in *>(result->ai_addr);
    const bool ok = inet_ntop(AF_INET, &in->sin_addr, address, sizeof address) != nullptr;
    freeaddrinfo(result);
    return ok;
}

struct Slot {
    std::string host;   // the name asked for
    bool asked = false; // an ask whose result has not been handed out
    // Set while the board index sits in the queue, so one board is never queued twice.
    bool queued = false;
    // done, ok and address hold the finished lookup of host; they count only while asked is set.
    bool done = false;
    bool ok = false;
    char address[20] = {};
    uint32_t askedAtMs = 0;
    // The most recent successful lookup for this board, kept across asks and results.
    std::string lastGoodHost;
    char lastGood[20] = {};
};

struct Resolver {
    std::mutex lock; // guards everything below
    std::condition_variable wake;
    std::deque<int> queue;
    Slot slots[kMaxBoards];
    bool stopping = false;
    std::thread thread;
};

Resolver &resolver()
{
    // Allocated once and never deleted, so the resolver outlives static destruction.
    static Resolver &instance = *new Resolver;
    return instance;
}

void resolverLoop()
{
    Resolver &r = resolver();
    std::unique_lock<std::mutex> guard(r.lock);
    for (;;) {
        r.wake.wait(guard, [&] { return r.stopping || !r.queue.empty(); });
        if (r.stopping)
            return;
        const int board = r.queue.front();
        r.queue.pop_front();
        Slot &slot = r.slots[board];
        slot.queued = false;
        // The host is copied because pollResolution may change the slot while the lock is released
        // for the lookup.
        const std::string host = slot.host;
        guard.unlock();
        char address[20] = {};
        const bool ok = lookupHost(host, address);
        guard.lock();
        if (ok) {
            slot.lastGoodHost = host;
            std::memcpy(slot.lastGood, address, sizeof slot.lastGood);
        }
        // A result is dropped, apart from the last good address, if the ask was abandoned, already
        // answered or replaced. Example: ask for a, then ask for b before the loop pops the board;
        // the loop reads b, so only b is looked up. If b comes after the pop, queued is already
        // false, so b is queued again and a's result is ignored.
        if (slot.asked && !slot.done && slot.host == host) {
            slot.done = true;
            slot.ok = ok;
            std::memcpy(slot.address, address, sizeof slot.address);
        }
    }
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
    // An empty function falls back to getaddrinfo. Because the function is copied, the lookup runs
    // without holding lookupLock.
    return lookup ? lookup(host, address) : systemLookup(host, address);
}

void startResolver()
{
    Resolver &r = resolver();
    std::lock_guard<std::mutex> guard(r.lock);
    // A start while the thread runs is ignored.
    if (r.thread.joinable())
        return;
    r.stopping = false;
    r.queue.clear();
    // Each fresh start clears every slot, last good addresses included.
    for (Slot &slot : r.slots)
        slot = Slot{};
    r.thread = std::thread(resolverLoop);
}

void stopResolver()
{
    Resolver &r = resolver();
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.stopping = true;
        // The join happens after the lock is released, because the loop must take the lock again
        // to see stopping.
        thread.swap(r.thread);
    }
    r.wake.notify_all();
    if (thread.joinable())
        thread.join();
}

Resolution pollResolution(int board, const std::string &host, uint32_t nowMs, char (&address)[20],
                          uint32_t *askedAtMs)
{
    Resolver &r = resolver();
    std::lock_guard<std::mutex> guard(r.lock);
    Slot &slot = r.slots[board];
    // A new ask starts when none is outstanding or the host changed. A changed host discards any
    // result pending for the old one.
    if (!slot.asked || slot.host != host) {
        slot.host = host;
        slot.asked = true;
        slot.done = false;
        slot.askedAtMs = nowMs;
        // If the board is still queued, the loop will read the new host when it pops the board, so
        // no second entry is added.
        if (!slot.queued) {
            slot.queued = true;
            r.queue.push_back(board);
            r.wake.notify_one();
        }
    }
    *askedAtMs = slot.askedAtMs;
    if (!slot.done)
        return Resolution::Pending;
    // Clearing asked hands the result out once; the next poll queues a fresh lookup.
    slot.asked = false;
    std::memcpy(address, slot.address, sizeof address);
    return slot.ok ? Resolution::Resolved : Resolution::Failed;
}

void abandonResolution(int board)
{
    Resolver &r = resolver();
    std::lock_guard<std::mutex> guard(r.lock);
    r.slots[board].asked = false;
}

bool lastGoodAddress(int board, const std::string &host, char (&address)[20])
{
    Resolver &r = resolver();
    std::lock_guard<std::mutex> guard(r.lock);
    const Slot &slot = r.slots[board];
    // The host must be the one that produced the address, and an empty address counts as none.
    if (slot.lastGoodHost != host || slot.lastGood[0] == '\0')
        return false;
    std::memcpy(address, slot.lastGood, sizeof address);
    return true;
}

} // namespace vbx
