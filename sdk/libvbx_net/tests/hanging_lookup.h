// A host-name lookup for the resolver tests: one name hangs until the test
// lets it go (or 20 s pass) and then gives `address`; the names in `quick`
// answer at once; every other name is unknown.
#pragma once

#include "net/host_resolver.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vbx::testing {

struct HangingLookup {
    std::string name;
    std::string address = "127.0.0.1";
    std::map<std::string, std::string> quick;

    std::mutex lock;
    std::condition_variable changed;
    int asked = 0;
    bool hanging = false;
    bool letGo = false;

    bool lookup(const std::string &host, char (&out)[20])
    {
        std::unique_lock<std::mutex> guard(lock);
        if (auto it = quick.find(host); it != quick.end()) {
            std::strncpy(out, it->second.c_str(), sizeof out - 1);
            return true;
        }
        if (host != name)
            return false;
        ++asked;
        hanging = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return letGo; });
        hanging = false;
        std::strncpy(out, address.c_str(), sizeof out - 1);
        return true;
    }
    // Waits until the hanging name has been asked for `count` times in all.
    bool waitAsked(int count, int timeoutMs)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                [&] { return asked >= count; });
    }
    bool stillHanging()
    {
        std::lock_guard<std::mutex> guard(lock);
        return hanging;
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(lock);
        letGo = true;
        changed.notify_all();
    }
};

// Installs a HangingLookup for one test; at the end lets it go and restores
// the system's lookup (before the resolver thread is stopped or the library
// released, so neither waits for the hanging name).
class HangingLookupScope {
public:
    HangingLookupScope() : lookup(std::make_shared<HangingLookup>())
    {
        setHostLookup([shared = lookup](const std::string &host, char(&out)[20]) {
            return shared->lookup(host, out);
        });
    }
    ~HangingLookupScope()
    {
        lookup->release();
        setHostLookup({});
    }
    HangingLookupScope(const HangingLookupScope &) = delete;
    HangingLookupScope &operator=(const HangingLookupScope &) = delete;

    HangingLookup *operator->() const { return lookup.get(); }

    std::shared_ptr<HangingLookup> lookup;
};

} // namespace vbx::testing
