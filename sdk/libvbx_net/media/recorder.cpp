/*
 * Records channel audio. recorderOnAudio pushes arriving A-law packets into the channel's record
 * ring while the state is kRecordRunning. fillBlock pulls whole blocks, converts them to linear,
 * and applies AGC on trunk channels, then gain and filter. The result is encoded and either
 * appended to a RecordFile, in the caller's thread or a per-channel thread, or handed out through
 * the pending block of a buffer recording. stopRequest and the wake condition variable end a
 * waiting fill. beginRecording and endRecording change the state under the channel lock and ask
 * for or release the stream. The restream functions ask again for the stream of running recordings
 * after a board login or a stretch of silence.
 */
#include "recorder.h"

#include "g711.h"
#include "lib_log.h"
#include "lib_state.h"
#include "media_library.h"
#include "media_seam.h"
#include "record_file.h"
#include "tick.h"
#include "timer_service.h"
#include "vbx_net.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>

namespace vbx::media {
namespace {

// Upper limit for the pre-record time accepted by vbx_record_set.
constexpr uint32_t kMaxPrerecordMs = 1000;
// Characters allowed in term digits, compared after uppercasing.
constexpr const char *kTermDigitChars = "0123456789*#ABCD";

// FillResult is kept in the int endReason and cast back, so its values must round-trip.
enum class FillResult { Filled, Stopped, MaxLength, ReadFailed };
enum class EndReason { Stopped, MaxLength, ReadFailed, WriteFailed };

// A maximum of 0 means no limit; time is measured on the steady clock from startMs.
bool maxLengthReached(const ChannelMedia &m)
{
    const uint32_t maxMs = m.maxLengthMs.load();
    return maxMs > 0 && steadyMs() > m.startMs + maxMs;
}

// Waits for one block of audio and runs it through the signal stages into
// `samples`. File recordings (`fileRecording`) wait longer between looks; when
// a stop or the maximum length comes they still take the whole blocks received
// before it (and only those), so the end loses at most a part block.
FillResult fillBlock(int channel, ChannelMedia &m, int16_t *samples, bool fileRecording)
{
    // Two A-law samples per ring word.
    const size_t sampleCount = m.codec->samplesPerBlock();
    const size_t words = sampleCount / 2;
    for (;;) {
        const bool stop = m.stopRequest.load() != 0;
        // A stop wins over the maximum length when both hold.
        const bool maxLength = !stop && maxLengthReached(m);
        if (stop || maxLength) {
            if (!fileRecording) {
                return stop ? FillResult::Stopped : FillResult::MaxLength;
            }
            // On the first look after the end, the ring fill is snapshotted; only that much more
            // audio, in whole blocks, is taken.
            if (!m.ending) {
                m.ending = true;
                m.endingWords = m.recordRing.usedWords();
                m.endReason = static_cast<int>(stop ? FillResult::Stopped : FillResult::MaxLength);
                if (maxLength) {
                    // Audio that piled up while the thread slept may run past the
                    // maximum: the file never holds more than the maximum length.
                    const size_t maxSamples = static_cast<size_t>(m.maxLengthMs.load()) * 8;
                    const size_t left =
                        maxSamples > m.takenSamples ? maxSamples - m.takenSamples : 0;
                    m.endingWords = std::min(m.endingWords, left / 2);
                }
            }
            // A remaining part block is dropped and the saved reason returned.
            if (m.endingWords < words) {
                return static_cast<FillResult>(m.endReason);
            }
            m.endingWords -= words;
            break;
        }
        if (m.recordRing.usedWords() >= words) {
            break;
        }
        // requestRecordStop sets the flag under wakeLock before notifying, so this predicate wait
        // cannot miss a stop; audio arrival does not notify, hence the timeout.
        std::unique_lock lock(m.wakeLock);
        const int pollMs = fileRecording ? kRecordPollMs : kAudioPollMs;
        m.wake.wait_for(lock, std::chrono::milliseconds(pollMs),
                        [&] { return m.stopRequest.load() != 0; });
    }
    // Counted before the read, for the maximum-length cap above.
    m.takenSamples += sampleCount;
    uint16_t packed[kMaxBlockSamples / 2];
    if (!m.recordRing.read(packed, words)) {
        vbxLog(kLogError, "dev%d: Read fifo data fail when recording", channel);
        return FillResult::ReadFailed;
    }
    uint8_t alaw[kMaxBlockSamples];
    // Each byte of the packed words is one A-law sample.
    std::memcpy(alaw, packed, sampleCount);
    for (size_t i = 0; i < sampleCount; ++i) {
        samples[i] = alawToLinear(alaw[i]);
    }
    // AGC runs only when the mode asked for it and the channel is a trunk.
    if (m.agc && lib().channels[channel].type == kChannelTypeTrunk) {
        applyAgc(m.agcState, samples, sampleCount);
    }
    applyGain(m.gainFactor.load(), samples, sampleCount);
    m.filter.process(samples, sampleCount);
    return FillResult::Filled;
}

// Refusals that must come before a file is created, so a refused call never
// truncates an existing recording.
const Codec *acceptedCodec(ChannelMedia &m, uint32_t mode, RecordTarget target)
{
    // The codec comes from the mode's codec bits; it is refused when unknown or when the channel's
    // encoder cannot produce it.
    const Codec *codec = findCodec(mode & kModeCodecMask);
    if (!codec || !m.encoder || !m.encoder->canEncode(*codec)) {
        return nullptr;
    }
    // A WAV file needs a codec with a WAV layout, and the reserved mode bit is refused for it.
    if (target == RecordTarget::WavFile && (!codec->hasWavLayout() || (mode & kModeReserved))) {
        return nullptr;
    }
    return codec;
}

// Steps common to every start, under the channel's lock.
void beginRecording(int channel, ChannelMedia &m, const Codec &codec, uint32_t mode,
                    RecordTarget target)
{
    std::lock_guard guard(m.lock);
    m.agcState.reset();
    m.encoder->start();
    m.codec = &codec;
    m.target = target;
    m.agc = (mode & kModeAgc) != 0;
    m.pendingBytes = 0;
    m.pendingOffset = 0;
    m.ending = false;
    m.takenSamples = 0;
    // Clears a stop left over from the previous recording.
    m.stopRequest.store(0);
    m.startMs = steadyMs();
    {
        std::lock_guard ringGuard(m.ringWriteLock);
        // Cleared under the ring's write lock so recorderOnAudio cannot write during the clear;
        // audio from before the start is dropped.
        m.recordRing.clear();
    }
    // Running is set only after the codec, counters and ring are ready, because recorderOnAudio
    // and fillBuffer test this state first.
    m.state.store(kRecordRunning);
    // The silence check counts from the start, so the stream is not asked for again before
    // kRestreamAfterMs.
    m.streamAskedMs.store(m.startMs);
    requestStream(channel, true);
}

// Under the channel lock, like the start and restreamSilentRecordings, so a stream request and its
// release do not interleave.
void endRecording(int channel, ChannelMedia &m)
{
    std::lock_guard guard(m.lock);
    m.state.store(kRecordIdle);
    stopStreamUnlessWanted(channel);
}

// Ends only when fillBlock reports an end or a block write fails.
EndReason recordLoop(int channel, ChannelMedia &m, RecordFile &file)
{
    int16_t samples[kMaxBlockSamples];
    uint8_t block[kMaxBlockBytes];
    for (;;) {
        switch (fillBlock(channel, m, samples, true)) {
        case FillResult::Stopped:
            return EndReason::Stopped;
        case FillResult::MaxLength:
            return EndReason::MaxLength;
        case FillResult::ReadFailed:
            return EndReason::ReadFailed;
        case FillResult::Filled:
            break;
        }
        m.encoder->encode(*m.codec, samples, block);
        if (!file.appendBlock(block, m.codec->bytesPerBlock(), ls::tickMs())) {
            vbxLog(kLogError, "dev%d: Write record file fail (%s), recording ended", channel,
                   std::strerror(errno));
            return EndReason::WriteFailed;
        }
    }
}

// Runs a file recording to its end. Returns param1 of event 101.
int runFileRecording(int channel, ChannelMedia &m, RecordFile &file)
{
    const EndReason reason = recordLoop(channel, m, file);
    // The close runs even after a write failure, so the header matches the blocks that were
    // written.
    if (!file.close()) {
        vbxLog(kLogError, "dev%d: Write record file header fail (%s)", channel,
               std::strerror(errno));
    }
    endRecording(channel, m);
    // Only the maximum-length end gives a nonzero param1; stops and errors give 0.
    return reason == EndReason::MaxLength ? VBX_RECEND_MAXLENGTH : 0;
}

// Every refusal returns -1, and all of them come before the file is created except the create
// failure itself.
int startFileRecording(int channel, const char *path, int mode, RecordTarget target, bool async)
{
    if (!usableChannel(channel) || !path || !mediaLib().statesReady.load()) {
        return -1;
    }
    ChannelMedia &m = mediaLib().channels[channel];
    if (m.state.load() != kRecordIdle) {
        return -1;
    }
    const uint32_t modeBits = static_cast<uint32_t>(mode);
    const Codec *codec = acceptedCodec(m, modeBits, target);
    if (!codec) {
        return -1;
    }
    // Assigning to a joinable std::thread calls std::terminate, so the old thread is joined first.
    if (m.thread.joinable()) {
        m.thread.join(); // the previous asynchronous recording has ended
    }
    auto file = std::make_unique<RecordFile>();
    const bool annotation = (modeBits & kModeAnnotation) != 0;
    if (!file->create(path, target == RecordTarget::WavFile, *codec, annotation)) {
        vbxLog(kLogError, "dev%d: Create record file %s fail (%s)", channel, path,
               std::strerror(errno));
        return -1;
    }
    beginRecording(channel, m, *codec, modeBits, target);
    if (!async) {
        // The synchronous form returns 0 however the recording ended.
        runFileRecording(channel, m, *file);
        return 0;
    }
    // The thread owns the RecordFile and posts the end event only after the file is closed and the
    // state is idle.
    m.thread = std::thread([channel, &m, file = std::move(file)] {
        const int param1 = runFileRecording(channel, m, *file);
        postEvent(VBXEV_RECORDEND, channel, param1, 0);
    });
    return 0;
}

// Hands out encoded bytes of buffer recordings; `wait` false refuses requests
// the ring cannot serve at once.
int fillBuffer(int channel, void *buffer, int bytes, bool wait)
{
    // Returns -1 for an unusable channel, -2 for missing state, bad arguments or a ring read
    // failure, 1 when no buffer recording runs or it ended, VBX_ERR_NOT_READY when an asynchronous
    // call cannot be served at once, and 0 when the buffer is full.
    if (!usableChannel(channel)) {
        return -1;
    }
    if (!mediaLib().statesReady.load() || !buffer || bytes < 0) {
        return -2;
    }
    ChannelMedia &m = mediaLib().channels[channel];
    if (m.state.load() != kRecordRunning || m.target != RecordTarget::Buffer) {
        return 1;
    }
    const Codec &codec = *m.codec;
    if (!wait) {
        if (!codec.encodesForAsyncBuffers()) {
            return 1;
        }
        // Counts whole blocks the ring must hold now: 100 pending bytes, a 300-byte request and
        // 256-byte blocks need 200 bytes, which is one block.
        const size_t waiting = m.pendingBytes - m.pendingOffset;
        const size_t needed =
            static_cast<size_t>(bytes) > waiting ? static_cast<size_t>(bytes) - waiting : 0;
        const size_t blocks = (needed + codec.bytesPerBlock() - 1) / codec.bytesPerBlock();
        if (m.recordRing.usedWords() < blocks * codec.samplesPerBlock() / 2) {
            return VBX_ERR_NOT_READY;
        }
    }
    auto *out = static_cast<uint8_t *>(buffer);
    size_t filled = 0;
    int16_t samples[kMaxBlockSamples];
    while (filled < static_cast<size_t>(bytes)) {
        // Leftover encoded bytes go out first; what the buffer cannot take stays for the next
        // call.
        if (m.pendingOffset < m.pendingBytes) {
            const size_t take =
                std::min(m.pendingBytes - m.pendingOffset, static_cast<size_t>(bytes) - filled);
            std::memcpy(out + filled, m.pending + m.pendingOffset, take);
            m.pendingOffset += take;
            filled += take;
            continue;
        }
        switch (fillBlock(channel, m, samples, false)) {
        case FillResult::Stopped:
        case FillResult::MaxLength:
            // Part of the buffer may already be filled when 1 is returned.
            return 1;
        case FillResult::ReadFailed:
            return -2;
        case FillResult::Filled:
            break;
        }
        // One block is encoded into pending and served by the copy branch on the next pass.
        m.encoder->encode(codec, samples, m.pending);
        m.pendingBytes = codec.bytesPerBlock();
        m.pendingOffset = 0;
    }
    return 0;
}

} // namespace

void requestRecordStop(ChannelMedia &m)
{
    {
        std::lock_guard guard(m.wakeLock);
        m.stopRequest.store(1);
    }
    m.wake.notify_all();
}

// Accepts strings shorter than kTermDigitsBytes, including the empty one, with case ignored;
// strnlen keeps the scan inside that bound.
bool validTermDigits(const char *digits)
{
    const size_t length = strnlen(digits, kTermDigitsBytes);
    if (length >= kTermDigitsBytes) {
        vbxLog(kLogError, "Validate digits fail: Term digits string too long");
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(digits[i])));
        if (!std::strchr(kTermDigitChars, upper)) {
            vbxLog(kLogError, "Validate digits fail: Invalid term digits");
            return false;
        }
    }
    return true;
}

void recorderOnAudio(int channel, const uint8_t *alaw, size_t bytes)
{
    ChannelMedia &m = mediaLib().channels[channel];
    if (m.state.load() != kRecordRunning) {
        return;
    }
    // Stamped for the silence check even when the ring turns out full.
    m.lastAudioMs.store(steadyMs(), std::memory_order_relaxed);
    uint16_t words[80];
    // At most 160 bytes of a packet go into the ring, and an odd final byte is not copied.
    const size_t wordCount = std::min(bytes / 2, std::size(words));
    std::memcpy(words, alaw, wordCount * 2);
    std::lock_guard guard(m.ringWriteLock);
    if (!m.recordRing.write(words, wordCount)) {
        vbxLog(kLogAlert, "dev%d: Record fifo is full when writing, data (%d) will miss.", channel,
               static_cast<int>(bytes));
    }
}

bool channelRecords(int channel)
{
    // Checked against the media channel count, so out-of-range indexes give false.
    return channel >= 0 && channel < static_cast<int>(mediaLib().channels.size()) &&
           mediaLib().channels[channel].state.load() == kRecordRunning;
}

// After a board login, asks again for the stream of each running recording on that board and
// restarts its silence timer.
void restreamBoardRecordings(int board)
{
    const int total = lib().channelCount.load();
    for (int channel = 0; channel < total; ++channel) {
        if (lib().channels[channel].board == board && channelRecords(channel)) {
            mediaLib().channels[channel].streamAskedMs.store(steadyMs());
            requestStream(channel, true);
        }
    }
}

void restreamSilentRecordings()
{
    if (!mediaLib().statesReady.load()) {
        return;
    }
    const int total =
        std::min(lib().channelCount.load(), static_cast<int>(mediaLib().channels.size()));
    for (int channel = 0; channel < total; ++channel) {
        ChannelMedia &m = mediaLib().channels[channel];
        if (m.state.load() != kRecordRunning) {
            continue;
        }
        const int board = lib().channels[channel].board;
        if (!validBoard(board) || lib().boards[board].state.load() != kBoardConnected) {
            continue; // a login streams every recording of the board again
        }
        // Under the channel's lock, so a recording ending now cannot be left
        // with a stream nobody stops.
        std::lock_guard guard(m.lock);
        const int64_t now = steadyMs();
        // The later of the last audio and the last request, so silence triggers a request at most
        // once per kRestreamAfterMs.
        const int64_t heard =
            std::max(m.lastAudioMs.load(std::memory_order_relaxed), m.streamAskedMs.load());
        // Checked again under the lock, since the recording may have ended after the first look.
        if (m.state.load() != kRecordRunning || now - heard < kRestreamAfterMs) {
            continue;
        }
        m.streamAskedMs.store(now);
        vbxLog(kLogDebug, "dev%d: no audio for %d ms, stream requested again", channel,
               static_cast<int>(now - heard));
        requestStream(channel, true);
    }
}

// Signals every channel before joining any thread, so recordings end in parallel.
void stopAllRecordings()
{
    for (auto &m : mediaLib().channels) {
        requestRecordStop(m);
    }
    for (auto &m : mediaLib().channels) {
        if (m.thread.joinable()) {
            m.thread.join();
        }
        // Synchronous recordings end in their callers' threads; buffer recordings end here.
        for (int waited = 0;
             m.state.load() == kRecordRunning && m.target != RecordTarget::Buffer && waited < 1000;
             waited += kAudioPollMs) {
            ls::sleepMs(kAudioPollMs);
        }
        m.state.store(kRecordIdle);
    }
}

} // namespace vbx::media

using namespace vbx;
using namespace vbx::media;

extern "C" {

int vbx_record_file_async(int channel, const char *path, int mode)
{
    return startFileRecording(channel, path, mode, RecordTarget::WavFile, true);
}

int vbx_record_file_sync(int channel, const char *path, int mode)
{
    return startFileRecording(channel, path, mode, RecordTarget::WavFile, false);
}

int vbx_record_voxfile_async(int channel, const char *path, int mode)
{
    return startFileRecording(channel, path, mode, RecordTarget::RawFile, true);
}

int vbx_record_voxfile_sync(int channel, const char *path, int mode)
{
    return startFileRecording(channel, path, mode, RecordTarget::RawFile, false);
}

int vbx_record_terminate(int channel)
{
    if (!usableChannel(channel)) {
        return -1;
    }
    requestRecordStop(mediaLib().channels[channel]);
    return 0;
}

int vbx_record_terminate_sync(int channel)
{
    if (!usableChannel(channel) || !mediaLib().statesReady.load()) {
        return -1;
    }
    ChannelMedia &m = mediaLib().channels[channel];
    // Repeats until the state is no longer running.
    for (;;) {
        {
            std::lock_guard guard(m.lock);
            if (m.state.load() != kRecordRunning) {
                break;
            }
            requestRecordStop(m);
            if (m.target == RecordTarget::Buffer) {
                // Nothing else would end a buffer recording.
                m.state.store(kRecordIdle);
                stopStreamUnlessWanted(channel);
                break;
            }
        }
        if (m.thread.joinable()) {
            // An asynchronous recording: its thread ends as soon as the file is
            // closed, so stopping many recordings in turn takes no polling time.
            m.thread.join();
            continue;
        }
        ls::sleepMs(kAudioPollMs); // a synchronous recording in another thread
    }
    // Also joins a thread whose recording had ended before this call.
    if (m.thread.joinable()) {
        m.thread.join(); // so its end event is queued when this returns
    }
    return 0;
}

int vbx_record_state(int channel)
{
    if (!usableChannel(channel)) {
        return -1;
    }
    // Any state other than running is reported as idle.
    return mediaLib().channels[channel].state.load() == kRecordRunning ? kRecordRunning
                                                                       : kRecordIdle;
}

int vbx_record_set(int channel, const VBX_RECORD_PARAMS *params)
{
    if (!usableChannel(channel)) {
        return -1;
    }
    if (!params) {
        return -2;
    }
    // Null term digits clears the stored ones.
    const char *digits = params->term_digits ? params->term_digits : "";
    if (!validTermDigits(digits)) {
        return -3;
    }
    ChannelMedia &m = mediaLib().channels[channel];
    std::lock_guard guard(m.lock);
    copyText(m.termDigits, sizeof m.termDigits, digits, kTermDigitsBytes - 1);
    // A maximum of zero or less is stored as 0, meaning no limit.
    m.maxLengthMs.store(params->max_length_ms > 0 ? static_cast<uint32_t>(params->max_length_ms)
                                                  : 0);
    // Pre-record time is clamped to 0..1000 ms.
    m.prerecordMs = static_cast<uint32_t>(
        std::clamp(params->prerecord_ms, 0, static_cast<int>(kMaxPrerecordMs)));
    return 0;
}

int vbx_record_set_gain(int channel, float gain_db)
{
    if (!usableChannel(channel)) {
        return -1;
    }
    if (!mediaLib().statesReady.load()) {
        return -2;
    }
    ChannelMedia &m = mediaLib().channels[channel];
    m.gainDb.store(gain_db);
    // fillBlock reads the factor for each block, so a change applies from the next block.
    m.gainFactor.store(gainFactorFromDb(gain_db));
    return 0;
}

int vbx_record_get_gain(int channel, float *gain_db)
{
    if (!usableChannel(channel)) {
        return -1;
    }
    if (!gain_db) {
        return -2;
    }
    *gain_db = mediaLib().channels[channel].gainDb.load();
    return 0;
}

// Returns -3 while a recording runs. No file or thread is made; the caller pulls the data with the
// buf_sync or buf_async calls.
int vbx_record_buf_start(int channel, int mode)
{
    if (!usableChannel(channel)) {
        return -1;
    }
    if (!mediaLib().statesReady.load()) {
        return -2;
    }
    ChannelMedia &m = mediaLib().channels[channel];
    if (m.state.load() != kRecordIdle) {
        return -3;
    }
    const Codec *codec = acceptedCodec(m, static_cast<uint32_t>(mode), RecordTarget::Buffer);
    if (!codec) {
        return -1;
    }
    beginRecording(channel, m, *codec, static_cast<uint32_t>(mode), RecordTarget::Buffer);
    return 0;
}

int vbx_record_buf_sync(int channel, void *buffer, int bytes)
{
    return fillBuffer(channel, buffer, bytes, true);
}

int vbx_record_buf_async(int channel, void *buffer, int bytes)
{
    return fillBuffer(channel, buffer, bytes, false);
}

int vbx_record_buf_finish(int channel)
{
    if (!usableChannel(channel)) {
        return -1;
    }
    ChannelMedia &m = mediaLib().channels[channel];
    // Only a running buffer recording is ended; the call returns 0 in every other case, leaving
    // file recordings untouched.
    if (m.state.load() == kRecordRunning && m.target == RecordTarget::Buffer) {
        endRecording(channel, m);
    }
    return 0;
}

} // extern "C"
