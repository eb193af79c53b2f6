// Recording a channel: the start (refusals checked before any file is
// touched), the block loop (wait for a block of A-law in the record ring,
// expand, automatic gain, gain, filter, encode, append), and the end (final
// header, stream stop unless the stream is still wanted, event 101 for
// asynchronous recordings). A failed write ends the recording like a stop
// request, with a log line at error level; the file keeps a valid header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vbx::media {

// Validates term digits: fewer than 32 characters of "0123456789*#ABCD"
// (without regard to case). Logs the reason at error level when invalid.
bool validTermDigits(const char *digits);

} // namespace vbx::media
