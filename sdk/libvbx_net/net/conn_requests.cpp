/*
 * Packs each unmatched connection request into a fixed 68-byte record and keeps it in one word
 * ring behind a single lock. vbx_get_connreqinfo hands the records out oldest first. A record is
 * built outside the lock; only the ring write holds it.
 */
#include "conn_requests.h"

#include "lib_log.h"
#include "lib_state.h"
#include "vbx_net.h"

#include <cstring>
#include <mutex>

namespace vbx {
namespace {

// A 68-byte record takes 34 ring words.
constexpr size_t kWordsPerRecord = kConnRequestRecordSize / sizeof(uint16_t);
constexpr size_t kTextField = 32;

std::mutex storeLock;
WordRing store;

} // namespace

bool createConnRequestStore()
{
    std::lock_guard<std::mutex> guard(storeLock);
    return store.allocate(kConnRequestSlots * kWordsPerRecord);
}

void freeConnRequestStore()
{
    std::lock_guard<std::mutex> guard(storeLock);
    store.free();
}

bool storeConnRequest(const std::string &serial, const std::string &address, int port)
{
    uint8_t record[kConnRequestRecordSize] = {};
    // Each text gets at most 31 characters in its 32-byte field. The zero-initialised record pads
    // the rest of the field.
    copyText(reinterpret_cast<char *>(record), kTextField, serial.c_str(), kTextField - 1);
    copyText(reinterpret_cast<char *>(record + kTextField), kTextField, address.c_str(),
             kTextField - 1);
    const int32_t port32 = port;
    // The port sits at byte 64, after both text fields, in the host's byte order.
    std::memcpy(record + 2 * kTextField, &port32, sizeof port32);
    uint16_t words[kWordsPerRecord];
    std::memcpy(words, record, sizeof words);
    std::lock_guard<std::mutex> guard(storeLock);
    if (!store.write(words, kWordsPerRecord)) {
        vbxLog(kLogAlert, "conn req info buf is full!\n");
        return false;
    }
    return true;
}

bool takeConnRequest(char *record)
{
    uint16_t words[kWordsPerRecord];
    // Unlike storeConnRequest, the read takes no lock.
    if (!store.read(words, kWordsPerRecord))
        return false;
    std::memcpy(record, words, kConnRequestRecordSize);
    return true;
}

} // namespace vbx

// Returns 0 with a record copied, or -1 for a null buffer or when no request waits. The caller's
// buffer must hold 68 bytes.
extern "C" int vbx_get_connreqinfo(char *record)
{
    if (!record)
        return -1;
    return vbx::takeConnRequest(record) ? 0 : -1;
}
