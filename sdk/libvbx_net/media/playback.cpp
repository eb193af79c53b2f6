// Playback calls. The boxes have no path for audio from the PC, so audio
// written into a channel's play ring goes nowhere; the calls keep their
// results and bookkeeping (play ring, codecs, gain, filter, term digits,
// listening sources). With nothing draining the ring a playback waits, in
// 20 ms steps, until vbx_play_terminate.
#include "g711.h"
#include "lib_state.h"
#include "media_library.h"
#include "recorder.h"
#include "tick.h"
#include "vbx_net.h"

#include <algorithm>
#include <cstring>

namespace vbx::media {
namespace {

// One piece is at most 320 samples, and the stack buffers below are sized from it.
constexpr size_t kPieceSamples = 320;

// Per-channel playback state exists only once this flag is set; callers return -2 before that.
bool playStatesExist()
{
    return mediaLib().statesReady.load();
}

// Either stop flag ends a playback.
bool stopRequested(const PlaybackState &play)
{
    return play.stopRequest.load() != 0 || play.stopRequest2.load() != 0;
}

// Sizes a piece so it expands to 320 samples: 640 bytes of 16-bit linear, 160 bytes of OKI (two
// samples per byte), or 320 bytes of a one-byte-per-sample codec.
size_t bytesPerPiece(uint16_t codec)
{
    switch (codec) {
    case 0:
        return kPieceSamples * 2;
    case 3:
        return kPieceSamples / 2;
    default:
        return kPieceSamples;
    }
}

// Expands one piece of caller data to linear samples by codec; returns the count.
size_t expandPiece(PlaybackState &play, const uint8_t *data, size_t bytes, int16_t *samples)
{
    // Codec 0 is little-endian 16-bit, 1 is A-law, 2 is mu-law and 3 is OKI; any other value
    // expands to no samples.
    switch (play.codec) {
    case 0:
        // An odd trailing byte is ignored.
        for (size_t i = 0; i < bytes / 2; ++i) {
            samples[i] = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        }
        return bytes / 2;
    case 1:
        for (size_t i = 0; i < bytes; ++i) {
            samples[i] = alawToLinear(data[i]);
        }
        return bytes;
    case 2:
        for (size_t i = 0; i < bytes; ++i) {
            samples[i] = ulawToLinear(data[i]);
        }
        return bytes;
    case 3:
        // The OKI decoder state carries from piece to piece and call to call, until
        // vbx_play_buf_start resets it.
        okiDecode(play.oki, data, bytes, samples);
        return bytes * 2;
    default:
        return 0;
    }
}

// Converts one piece to A-law words ready for the play ring; returns the word count.
size_t convertPiece(PlaybackState &play, const uint8_t *data, size_t bytes, uint16_t *words)
{
    int16_t samples[kPieceSamples];
    const size_t count = expandPiece(play, data, bytes, samples);
    // Gain is applied before the filter, and both act on linear samples.
    applyGain(play.gainFactor, samples, count);
    play.filter.process(samples, count);
    uint8_t alaw[kPieceSamples + 1];
    for (size_t i = 0; i < count; ++i) {
        alaw[i] = linearToAlaw(samples[i]);
    }
    // An odd count is padded with A-law silence so the last word is whole: 5 samples become 3
    // words.
    if (count % 2) {
        alaw[count] = kAlawSilence;
    }
    const size_t wordCount = (count + 1) / 2;
    std::memcpy(words, alaw, wordCount * 2);
    return wordCount;
}

// Returns -1 for an unusable channel, -2 for missing state or bad arguments, VBX_ERR_NOT_READY
// when an asynchronous call lacks room, 1 when stopped, and 0 once every piece is written.
int playBuffer(int channel, const void *data, int bytes, bool sync)
{
    if (!usableChannel(channel)) {
        return -1;
    }
    if (!playStatesExist()) {
        return -2;
    }
    if (!data || bytes < 0) {
        return -2;
    }
    ChannelMedia &m = mediaLib().channels[channel];
    PlaybackState &play = m.play;
    const size_t piece = bytesPerPiece(play.codec);
    // An asynchronous call checks that the whole request fits before writing any of it; e.g. 100
    // OKI bytes become 200 samples and need 100 free words.
    if (!sync) {
        const size_t samples = play.codec == 0
                                   ? bytes / 2u
                                   : (play.codec == 3 ? bytes * 2u : static_cast<size_t>(bytes));
        if (m.playRing.freeWords() < (samples + 1) / 2) {
            return VBX_ERR_NOT_READY;
        }
    }
    const auto *in = static_cast<const uint8_t *>(data);
    uint16_t words[kPieceSamples / 2 + 1];
    for (size_t offset = 0; offset < static_cast<size_t>(bytes);) {
        const size_t take = std::min(piece, static_cast<size_t>(bytes) - offset);
        const size_t wordCount = convertPiece(play, in + offset, take, words);
        // A synchronous call waits until the ring is empty before each piece, while an
        // asynchronous one only needs room for that piece; both poll every kAudioPollMs.
        for (;;) {
            // The stop check comes before each piece, including the first, so a set stop flag
            // returns 1 before anything is written.
            if (stopRequested(play)) {
                return 1;
            }
            const bool room =
                sync ? m.playRing.usedWords() == 0 : m.playRing.freeWords() >= wordCount;
            if (room) {
                break;
            }
            ls::sleepMs(kAudioPollMs);
        }
        // Room was confirmed in the loop just above.
        m.playRing.write(words, wordCount);
        offset += take;
    }
    return 0;
}

// Returns -1 for an unusable channel, -2 when playback state does not exist, and 0 otherwise.
int checkedPlayChannel(int channel)
{
    if (!usableChannel(channel)) {
        return -1;
    }
    return playStatesExist() ? 0 : -2;
}

// File playback is not supported: -1 after the usual channel checks.
int unsupportedFilePlayback(int channel)
{
    // Passes on the check's error, or -1 when the checks pass.
    const int check = checkedPlayChannel(channel);
    return check < 0 ? check : -1;
}

} // namespace

// Raises both stop flags on every channel, so any playBuffer waiting returns 1 at its next poll;
// the flags stay set until vbx_play_buf_start clears them.
void stopAllPlaybacks()
{
    for (auto &m : mediaLib().channels) {
        m.play.stopRequest.store(1);
        m.play.stopRequest2.store(1);
    }
}

} // namespace vbx::media

using namespace vbx;
using namespace vbx::media;

extern "C" {

int vbx_play_file_sync(int channel, const char *, int)
{
    return unsupportedFilePlayback(channel);
}
int vbx_play_file_async(int channel, const char *, int)
{
    return unsupportedFilePlayback(channel);
}
int vbx_play_voxfile_sync(int channel, const char *, int)
{
    return unsupportedFilePlayback(channel);
}
int vbx_play_voxfile_async(int channel, const char *, int)
{
    return unsupportedFilePlayback(channel);
}

int vbx_play_set(int channel, const VBX_PLAY_PARAMS *params)
{
    if (const int check = checkedPlayChannel(channel); check < 0) {
        return check;
    }
    // Null params or null term digits leaves the stored digits unchanged and still succeeds.
    if (!params || !params->term_digits) {
        return 0;
    }
    if (!validTermDigits(params->term_digits)) {
        return -3;
    }
    PlaybackState &play = mediaLib().channels[channel].play;
    // Copies at most kTermDigitsBytes - 1 characters.
    copyText(play.termDigits, sizeof play.termDigits, params->term_digits, kTermDigitsBytes - 1);
    return 0;
}

// Clears the play ring, resets OKI state, sets the codec and clears both stop flags; the codec is
// not checked here, and it is truncated to 16 bits.
int vbx_play_buf_start(int channel, int codec)
{
    if (const int check = checkedPlayChannel(channel); check < 0) {
        return check;
    }
    ChannelMedia &m = mediaLib().channels[channel];
    m.playRing.clear();
    m.play.oki.reset();
    m.play.codec = static_cast<uint16_t>(codec);
    m.play.playing.store(1);
    m.play.stopRequest.store(0);
    m.play.stopRequest2.store(0);
    return 0;
}

int vbx_play_buf_sync(int channel, const void *data, int bytes)
{
    return playBuffer(channel, data, bytes, true);
}

int vbx_play_buf_async(int channel, const void *data, int bytes)
{
    return playBuffer(channel, data, bytes, false);
}

// Only clears the playing flag; a playBuffer call still waiting is not stopped by this.
int vbx_play_buf_finish(int channel)
{
    if (const int check = checkedPlayChannel(channel); check < 0) {
        return check;
    }
    mediaLib().channels[channel].play.playing.store(0);
    return 0;
}

// Returns the playing flag, which is 1 between buf_start and buf_finish.
int vbx_play_state(int channel)
{
    if (const int check = checkedPlayChannel(channel); check < 0) {
        return check;
    }
    return mediaLib().channels[channel].play.playing.load();
}

// The flags are not cleared here, so each later playBuffer call with data returns 1 until the next
// buf_start.
int vbx_play_terminate(int channel)
{
    if (const int check = checkedPlayChannel(channel); check < 0) {
        return check;
    }
    PlaybackState &play = mediaLib().channels[channel].play;
    play.stopRequest.store(1);
    play.stopRequest2.store(1);
    return 0;
}

// Stores both forms: the dB value for vbx_play_get_gain and the factor that convertPiece applies.
int vbx_play_set_gain(int channel, float gain_db)
{
    if (const int check = checkedPlayChannel(channel); check < 0) {
        return check;
    }
    PlaybackState &play = mediaLib().channels[channel].play;
    play.gainDb = gain_db;
    play.gainFactor = gainFactorFromDb(gain_db);
    return 0;
}

int vbx_play_get_gain(int channel, float *gain_db)
{
    if (const int check = checkedPlayChannel(channel); check < 0) {
        return check;
    }
    if (!gain_db) {
        return -2;
    }
    *gain_db = mediaLib().channels[channel].play.gainDb;
    return 0;
}

// Makes channel2 listen to channel by storing the source in channel2's state; this is refused with
// -3 while channel2 is playing.
int vbx_listen(int channel, int channel2, int reserved)
{
    (void)reserved;
    if (!usableChannel(channel) || !usableChannel(channel2)) {
        return -1;
    }
    if (!playStatesExist()) {
        return -2;
    }
    PlaybackState &target = mediaLib().channels[channel2].play;
    if (target.playing.load()) {
        return -3;
    }
    target.listenSource.store(channel);
    return 0;
}

int vbx_unlisten(int channel)
{
    if (const int check = checkedPlayChannel(channel); check < 0) {
        return check;
    }
    // -1 marks that there is no listening source.
    mediaLib().channels[channel].play.listenSource.store(-1);
    return 0;
}

} // extern "C"
