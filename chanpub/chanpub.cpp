/*
 * Wraps one process-wide Library (a Core plus a UdpServer built on a shared pointer to that Core)
 * behind the C entry points of chanpub.h. Every entry point takes apiLock, returns -1 while no
 * Library exists, and otherwise forwards to the server or the core. chanpub_init builds the
 * Library once, chanpub_release stops the server and frees it, and a static guard does the same
 * with short waits when the library is unloaded.
 */
#include "chanpub.h"

#include "core.h"
#include "library.h"
#include "trace.h"
#include "udp_server.h"

#include <memory>
#include <mutex>
#include <new>

namespace chanpub {
namespace {

// The core is shared because the UdpServer is given its own reference to it when constructed.
struct Library {
    std::shared_ptr<Core> core;
    std::unique_ptr<UdpServer> server;
};

// The host calls from one thread; the lock only keeps a careless second
// caller from racing the life cycle.
std::mutex apiLock;
Library *library = nullptr;

// Caller holds apiLock. Stops the server first so its threads are finished before the Library they
// use is deleted; -1 when nothing is initialised.
int32_t release(bool waitForever)
{
    if (library == nullptr) {
        return -1;
    }
    library->server->stop(waitForever);
    delete library;
    library = nullptr;
    return 0;
}

// Unloading the library while initialised releases it with the short waits.
struct UnloadGuard {
    // Runs during static destruction; with nothing initialised release() just returns -1.
    ~UnloadGuard()
    {
        std::lock_guard lock(apiLock);
        release(false);
    }
} unloadGuard;

} // namespace

// 0 both before chanpub_init and while the server is not started.
uint16_t serverPort()
{
    std::lock_guard lock(apiLock);
    if (library == nullptr || !library->server->started()) {
        return 0;
    }
    return library->server->boundPort();
}

} // namespace chanpub

using chanpub::apiLock;
using chanpub::library;

extern "C" {

int32_t chanpub_init(int32_t /*reserved*/)
{
    std::lock_guard lock(apiLock);
    if (library != nullptr) {
        return 0;
    }
    // nothrow allocation, so an out-of-memory failure becomes -1 instead of an exception leaving
    // the C interface.
    auto *created = new (std::nothrow) chanpub::Library;
    if (created == nullptr) {
        return -1;
    }
    // A failed nothrow new leaves a null shared_ptr, which is checked next.
    created->core = std::shared_ptr<chanpub::Core>(new (std::nothrow) chanpub::Core);
    if (created->core == nullptr) {
        delete created;
        return -1;
    }
    created->server = std::make_unique<chanpub::UdpServer>(created->core);
    chanpub::enableTraceFromEnvironment();
    // Published only after every part is built, so a failed init leaves library null and a later
    // call can retry.
    library = created;
    return 0;
}

int32_t chanpub_release(void)
{
    std::lock_guard lock(apiLock);
    return chanpub::release(true);
}

int32_t chanpub_startudpserver(const char *address, int32_t port)
{
    std::lock_guard lock(apiLock);
    if (library == nullptr) {
        return -1;
    }
    return library->server->start(address, port);
}

int32_t chanpub_stopudpserver(int32_t wait)
{
    std::lock_guard lock(apiLock);
    if (library == nullptr) {
        return -1;
    }
    // Any nonzero wait means waiting until the threads finish; 0 gives the short waits.
    library->server->stop(wait != 0);
    return 0;
}

int32_t chanpub_set_chancount(int32_t count, int32_t /*reserved*/)
{
    std::lock_guard lock(apiLock);
    if (library == nullptr) {
        return -1;
    }
    library->core->setChannelCount(count);
    return 0;
}

int32_t chanpub_set_authcode(int32_t channel, const char *code)
{
    std::lock_guard lock(apiLock);
    return library ? library->core->setAuthCode(channel, code) : -1;
}

int32_t chanpub_get_event_async(chanpub_event *ev)
{
    std::lock_guard lock(apiLock);
    if (library == nullptr) {
        // The header promises type -1 on failure, so it is set even when the library is absent.
        if (ev != nullptr) {
            ev->type = -1;
        }
        return -1;
    }
    return library->core->takeEvent(ev);
}

int32_t chanpub_get_msg_data(chanpub_msg *msg)
{
    std::lock_guard lock(apiLock);
    return library ? library->core->takeMessage(msg) : -1;
}

int32_t chanpub_set_chanst(int32_t channel, int32_t state1, int32_t state2)
{
    std::lock_guard lock(apiLock);
    return library ? library->core->setState(channel, state1, state2) : -1;
}

int32_t chanpub_get_ch_cltinfo(int32_t channel, char *address, int32_t *port, int32_t /*reserved1*/,
                               int32_t /*reserved2*/)
{
    std::lock_guard lock(apiLock);
    return library ? library->core->clientInfo(channel, address, port) : -1;
}

} // extern "C"
