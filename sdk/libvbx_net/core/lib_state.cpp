/*
 * Holds the single process-wide Library and the helpers around it: range checks against the
 * installed counts, event posting, call-data reset, bounded text copy and configuration install.
 * installConfig resets every board and channel slot, maps configured boards to their channels,
 * then publishes the counts last.
 */
#include "lib_state.h"

#include "lib_log.h"

#include <cstring>

namespace vbx {

Library &lib()
{
    // Never destroyed: threads may still run while the process exits, and the
    // unload-time release needs the tables.
    static Library &instance = *new Library;
    return instance;
}

bool validChannel(int channel)
{
    // Uses the installed count, so before installConfig (count 0) every channel number is
    // rejected.
    return channel >= 0 && channel < lib().channelCount.load();
}

bool openedChannel(int channel)
{
    return validChannel(channel) && lib().channels[channel].opened.load() != 0;
}

bool validBoard(int board)
{
    return board >= 0 && board < lib().boardCount.load();
}

int postEvent(int code, int channel, int param1, int param2)
{
    Library &l = lib();
    // The bound is the table size kMaxChannels, not the configured total.
    if (channel < 0 || channel >= kMaxChannels || !l.events.exists())
        return -1;
    // A refused write is logged and the event dropped; the caller only sees -1.
    if (!l.events.write(VBX_EVENT{code, channel, param1, param2})) {
        vbxLog(kLogError, "Problem writing to global Event Q!\n");
        return -1;
    }
    return 0;
}

void resetCallData(Channel &channel, uint32_t nowMs)
{
    std::lock_guard<std::mutex> guard(channel.lock);
    channel.fskCount = 0;
    std::memset(channel.fsk, 0, sizeof channel.fsk);
    channel.offhookDigits[0] = '\0';
    channel.ringCount.store(0);
    channel.cidSlot[0][0] = '\0';
    channel.cidSlot[1][0] = '\0';
    channel.cidDigits[0] = '\0';
    channel.cidKind = 1;
    channel.cidCount = 0;
    channel.lastCidDigitTick = nowMs;
}

void copyText(char *field, size_t fieldSize, const char *source, size_t maxChars)
{
    if (fieldSize == 0)
        return;
    size_t n = 0;
    // Example: fieldSize 20, maxChars 19 gives limit 19, so a 25-character source copies 19 bytes
    // and byte 19 becomes the terminator.
    const size_t limit = maxChars < fieldSize - 1 ? maxChars : fieldSize - 1;
    while (n < limit && source[n] != '\0')
        ++n;
    std::memcpy(field, source, n);
    field[n] = '\0';
}

void installConfig(const LibConfig &config)
{
    Library &l = lib();
    l.config = config;
    for (int b = 0; b < kMaxBoards; ++b) {
        Board &board = l.boards[b];
        // Slots past the configured list get a default BoardConfig, so settings from an earlier
        // install do not survive.
        board.config =
            b < static_cast<int>(config.boards.size()) ? config.boards[b] : BoardConfig{};
        board.enabled.store(1);
        board.state.store(kBoardIdle);
        board.destPort.store(board.config.port);
        board.localPort.store(0);
        board.lastSeq.store(-1);
        board.stateTime.store(0);
        board.lastHeard.store(0);
        board.lastQuery.store(0);
        board.boxChanCount.store(0);
        // The atomics above are stored without the lock; only the texts and version bytes take
        // Board::lock.
        std::lock_guard<std::mutex> guard(board.lock);
        std::memset(board.destAddr, 0, sizeof board.destAddr);
        if (isDottedAddress(board.config.host))
            copyText(board.destAddr, sizeof board.destAddr, board.config.host.c_str(), 19);
        std::memset(board.serialNumber, 0, sizeof board.serialNumber);
        board.version[0] = board.version[1] = 0;
        std::memset(board.otherClientAddr, 0, sizeof board.otherClientAddr);
        board.otherClientPort = 0;
    }
    for (int c = 0; c < kMaxChannels; ++c) {
        Channel &channel = l.channels[c];
        channel.opened.store(0);
        channel.board = 0;
        channel.indexInBoard = 0;
        channel.type = kChannelTypeTrunk;
        channel.indexInType = c;
        channel.lineState.store(kLineOffline);
        channel.voice.store(0);
        channel.statusByte.store(0);
        channel.onboardRecording.store(0);
        resetCallData(channel, 0);
    }
    for (size_t b = 0; b < config.boards.size(); ++b) {
        const BoardConfig &board = config.boards[b];
        // Stops at totalChannels: with firstChannel 10, chanCount 8 and total 14, only channels
        // 10..13 are mapped.
        for (int i = 0; i < board.chanCount && board.firstChannel + i < config.totalChannels; ++i) {
            Channel &c = l.channels[board.firstChannel + i];
            c.board = static_cast<int>(b);
            c.indexInBoard = i;
        }
    }
    // Counts are stored after the mapping, so a channel becomes valid only once its board and
    // index are set.
    l.boardCount.store(static_cast<int>(config.boards.size()));
    l.channelCount.store(config.totalChannels);
}

} // namespace vbx
