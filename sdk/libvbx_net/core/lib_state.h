// The library's process-wide state: the configuration, the board and channel
// tables, the event queue and the life-cycle marks. There is exactly one library
// per process; lib() returns it. Everything here is internal (hidden).
//
// Locking: numbers that several threads read and write (states, ticks, counts,
// marks) are atomics. Texts of a board (destination, serial, other client) are
// guarded by Board::lock; the call data of a channel (digits, caller-ID slots,
// FSK bytes) by Channel::lock. Writers of a board's command ring hold
// Board::commandLock; the sender thread reads it without the lock.
#pragma once

#include "event_queue.h"
#include "lib_config.h"
#include "word_ring.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace vbx {

enum LibraryState { kLibLoaded = 1, kLibReady = 2, kLibReleasing = 4 };

enum BoardState {
    kBoardIdle = 1,
    kBoardResolving = 2,
    kBoardAwaitingLogin = 3,
    kBoardConnected = 4,
    kBoardFailed = 5,
    kBoardLost = 6,
    kBoardLoggedOut = 7,
    kBoardAwaitingRequest = 9,
};

enum LineState { kLineOffHook = 1, kLineOnHook = 2, kLineRinging = 3, kLineOffline = 4 };

constexpr int kChannelTypeTrunk = 3;

struct Board {
    // Configuration (written by vbx_init before any thread runs).
    BoardConfig config; // config.host is also written by a ConnMode 2 request (under lock)
    std::atomic<int> enabled{1};

    // Connection.
    std::atomic<int> state{kBoardIdle};
    std::atomic<int> destPort{0};
    std::atomic<int> localPort{0};
    std::atomic<int> lastSeq{-1};
    std::atomic<uint32_t> stateTime{0};
    std::atomic<uint32_t> lastHeard{0};
    std::atomic<uint32_t> lastQuery{0};
    std::atomic<int> boxChanCount{0};

    std::mutex lock; // guards the texts below and the version bytes
    char destAddr[20] = {};
    char serialNumber[30] = {};
    uint8_t version[2] = {};
    char otherClientAddr[30] = {};
    int otherClientPort = 0;

    // Commands waiting for the sender: 128 slots of 48 bytes, at most 127.
    std::mutex commandLock;
    WordRing commands;
};

struct Channel {
    std::atomic<int> opened{0};
    int board = 0;
    int indexInBoard = 0;
    int type = kChannelTypeTrunk;
    int indexInType = 0;
    std::atomic<int> lineState{kLineOffline};
    std::atomic<int> ringCount{0};
    std::atomic<int> voice{0};
    std::atomic<int> statusByte{0};
    std::atomic<int> onboardRecording{0};

    std::mutex lock; // guards the call data below
    char offhookDigits[128] = {};
    char cidDigits[64] = {};
    uint32_t lastCidDigitTick = 0;
    char cidSlot[2][64] = {};
    int cidKind = 1;
    int cidCount = 0;
    uint8_t fsk[1024] = {};
    int fskCount = 0;
};

struct Library {
    std::atomic<bool> initialised{false};
    std::atomic<int> state{kLibLoaded};
    std::atomic<int> appKind{6};
    LibConfig config;
    std::atomic<int> boardCount{0};
    std::atomic<int> channelCount{0};
    std::array<Board, kMaxBoards> boards;
    std::array<Channel, kMaxChannels> channels;
    EventQueue events;

    std::mutex cfgLock;
    std::string cfgFile; // set by vbx_set_cfgfile; empty = default

    // Released by the first accepted login after vbx_init.
    std::mutex loginLock;
    std::condition_variable loginSignal;
    bool firstLoginSeen = false;
};

Library &lib();

// Channel number in 0 .. total channel count - 1.
bool validChannel(int channel);
// Valid and opened.
bool openedChannel(int channel);
bool validBoard(int board);

// Posts an event from inside the library: the channel must lie in 0 .. 239 and
// the queue must exist. 0 when queued, -1 when dropped (a full queue logs
// "Problem writing to global Event Q!").
int postEvent(int code, int channel, int param1, int param2);

// Clears the call data of a channel: FSK bytes, digits, ring count, caller-ID
// slots; caller-ID kind 1, count 0, last caller-ID digit tick = now.
void resetCallData(Channel &channel, uint32_t nowMs);

// Bounded copy of a text of at most `maxChars` (stopping at a zero) into a
// field of `fieldSize` bytes, always terminated.
void copyText(char *field, size_t fieldSize, const char *source, size_t maxChars);

// Takes a numbered configuration: resets boards and channels to their start
// values from it, fills each channel's board and index, sets the counts.
void installConfig(const LibConfig &config);

} // namespace vbx
