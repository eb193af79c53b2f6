// The board supervisor: every 100 ms it moves each board through its
// connection states.
//
//   1 idle ──(enabled, 8 s since the state time)──▶ 2 resolving
//   2 resolving ── destination set, login sent ──▶ 3 awaiting login answer
//        A host name is looked up by the resolver thread; the board waits in
//        2 for the answer, or after 1 s takes the name's last good address.
//        └── host name not resolved (or no answer in 8 s): event 109 cause 7 ──▶ 5
//   3 ── accepted (receive path) ──▶ 4 connected;  refused ──▶ 5
//        └── no answer within 8001 ms: event 109 cause 5 ──▶ 5
//   4 connected: heartbeat every 500 ms, state query every 5 s; no heartbeat
//        answer for HeartTimeoutMs: lose the board ──▶ 6
//   5 failed ──▶ 1 (ConnMode 2: clear the destination ──▶ 9)
//   6 lost: send logout ──▶ 7 logged out ──(8001 ms)──▶ 5
//   9 awaiting the box's connection request (ConnMode 2)
//
// After the boards the pass hands over to media (DTMF caller-ID completion).
#pragma once

#include <cstdint>

namespace vbx {

constexpr uint32_t kSupervisorPeriodMs = 100;
constexpr uint32_t kHeartbeatPeriodMs = 500;
constexpr uint32_t kStateQueryPeriodMs = 4999;
constexpr uint32_t kLoginRetryMs = 8000;
constexpr uint32_t kLoginAnswerTimeoutMs = 8001;
constexpr uint32_t kLogoutWaitMs = 8001;
// A login waits this long for a fresh lookup before it takes the last good
// address, and gives up after the second.
constexpr uint32_t kResolveWaitMs = 1000;
constexpr uint32_t kResolveGiveUpMs = 8001;
constexpr int kLoginNoAnswerCause = 5;
constexpr int kLoginUnresolvedCause = 7;

// One pass over every board at tick `nowMs`.
void supervisorPass(uint32_t nowMs);

} // namespace vbx
