// Connection requests of boxes whose serial number matches no configured board
// (ConnMode 2). Each waits as a 68-byte record {serial text 32, address text
// 32, port int32} in a store of 64 slots (at most 63 waiting) until the caller
// takes it with vbx_get_connreqinfo.
#pragma once

#include <cstdint>
#include <string>

namespace vbx {

constexpr size_t kConnRequestRecordSize = 68;
constexpr size_t kConnRequestSlots = 64;

bool createConnRequestStore();
void freeConnRequestStore();

// False when the store is full (logs "conn req info buf is full!").
bool storeConnRequest(const std::string &serial, const std::string &address, int port);
// Takes the oldest record into `record` (68 bytes). False when none waits.
bool takeConnRequest(char *record);

} // namespace vbx
