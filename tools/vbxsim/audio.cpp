/*
 * Turns the sound of each emulated line into G.711 A-law bytes for the box's audio packets. Sound
 * files are read with libsndfile, mixed to mono and resampled to the wire audio rate. SoundLibrary
 * keeps each successfully read file by path and hands out shared, read-only sample vectors, so
 * several lines can play one file. LineAudio is a small state machine: a set call picks silence, a
 * tone or samples. fill then produces the next linear samples, continuing where the previous call
 * stopped, and fillAlaw runs fill in chunks and encodes each sample with linearToAlaw.
 */
#include "audio.h"

#include "wire_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vbxsim {

namespace {
// Every resampling step and tone phase increment in this file is computed against this rate.
constexpr int kRate = vbx::wire::kAudioSampleRate;
}

uint8_t linearToAlaw(int16_t sample)
{
    // G.711 A-law on the 13-bit magnitude, segment by segment.
    static constexpr int kSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    // Dropping the three low bits leaves a 13-bit signed value. Negative input uses the other mask
    // and is folded to a magnitude by -value - 1, so a sample of -8 becomes 0 rather than 1.
    int value = sample >> 3;
    uint8_t mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        value = -value - 1;
    }
    int segment = 0;
    // The segment is the first range whose end is at least the magnitude. Example: sample 1000
    // gives value 125, which passes 0x1F and 0x3F and stops at 0x7F, segment 2.
    while (segment < 8 && value > kSegmentEnd[segment]) {
        ++segment;
    }
    if (segment >= 8) {
        return static_cast<uint8_t>(0x7F ^ mask);
    }
    int alaw = segment << 4;
    // The segment number sits in bits 4 to 6, with four mantissa bits below it, and segments 0 and
    // 1 both shift by one. For 125 in segment 2, (125 >> 2) & 0x0F is 15, so alaw is 0x20 | 0x0F =
    // 0x2F before the mask is applied.
    alaw |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
    return static_cast<uint8_t>(alaw ^ mask);
}

Samples loadSoundFile(const std::string &path, std::string &error)
{
    SF_INFO info{};
    // sf_open fills info with the channel count, rate and frame count. On failure,
    // sf_strerror(nullptr) gives the library's last error text.
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = "cannot read sound file " + path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    // Rejects files with no channels or no rate, and caps the length at 3600 seconds at the file's
    // own rate, which bounds the buffer below. A file of zero frames passes and yields a non-null,
    // empty result.
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0 ||
        info.frames > int64_t{3600} * info.samplerate) {
        sf_close(file);
        error = "sound file " + path + " is empty or longer than an hour";
        return nullptr;
    }
    std::vector<float> interleaved(static_cast<size_t>(info.frames) *
                                   static_cast<size_t>(info.channels));
    // The read may return fewer frames than info.frames. Only that many are mixed, and a negative
    // count is treated as zero.
    const sf_count_t frames = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    std::vector<float> mono(static_cast<size_t>(std::max<sf_count_t>(frames, 0)));
    for (size_t i = 0; i < mono.size(); ++i) {
        float sum = 0;
        // Mono is the plain mean of each frame's channels, so a stereo frame (0.5, -0.5) becomes
        // 0.
        for (int c = 0; c < info.channels; ++c) {
            sum += interleaved[i * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
        }
        mono[i] = sum / static_cast<float>(info.channels);
    }
    // To 8 kHz: each output sample averages the input samples it covers when
    // going down (a plain low-pass against aliasing), interpolates when going up.
    const double step = static_cast<double>(info.samplerate) / kRate;
    // step is input samples per output sample. At 44100 Hz it is 5.5125, so each second of input
    // gives 8000 outputs.
    const size_t outCount = static_cast<size_t>(static_cast<double>(mono.size()) / step);
    auto out = std::make_shared<std::vector<int16_t>>(outCount);
    // Each output is scaled by 32767 and clamped to the int16 range, so input beyond ±1.0 clips
    // instead of wrapping.
    for (size_t i = 0; i < outCount; ++i) {
        double value = 0;
        const double start = static_cast<double>(i) * step;
        if (step > 1.0) {
            // Downsampling: output i averages the input indices from floor(i*step) up to, but not
            // including, floor(i*step+step). For i = 1 at 44.1 kHz that is indices 5 through 10.
            // to is capped at the input size, and the divisor is at least 1.
            const size_t from = static_cast<size_t>(start);
            const size_t to = std::min(mono.size(), static_cast<size_t>(start + step));
            for (size_t k = from; k < to; ++k) {
                value += mono[k];
            }
            value /= static_cast<double>(std::max<size_t>(to - from, 1));
        } else {
            // Upsampling interpolates linearly between samples k and k+1, reusing the last sample
            // at the end. At 4 kHz, step is 0.5 and output 3 is the mean of inputs 1 and 2.
            const size_t k = static_cast<size_t>(start);
            const double frac = start - static_cast<double>(k);
            const float next = k + 1 < mono.size() ? mono[k + 1] : mono[k];
            value = mono[k] * (1.0 - frac) + next * frac;
        }
        (*out)[i] = static_cast<int16_t>(std::clamp(std::lround(value * 32767.0), -32768L, 32767L));
    }
    return out;
}

Samples syntheticSpeech()
{
    // The lambda runs only on the first call, since a function-local static is initialized once
    // even across threads. Every later call returns the same shared vector.
    static const Samples speech = [] {
        constexpr int kSeconds = 4;
        constexpr double kPi = std::numbers::pi;
        // Formant pairs (Hz) of the vowels the syllables cycle through.
        constexpr double kFormants[][2] = {
            {730, 1090}, {270, 2290}, {530, 1840}, {570, 840}, {300, 870}};
        auto out = std::make_shared<std::vector<int16_t>>(kRate * kSeconds);
        double phase = 0;
        for (size_t i = 0; i < out->size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            // Each syllable lasts 0.2 s, so sample 4000 (t = 0.5 s) is in syllable 2.
            const int syllable = static_cast<int>(t / 0.2);
            // Every fourth syllable is a pause between words.
            if (syllable % 4 == 3) {
                // Pause samples keep the vector's zero initial value and the source phase does not
                // advance, so the voice resumes where it stopped.
                continue;
            }
            const double within = (t - syllable * 0.2) / 0.2;
            // A half-sine over the syllable starts and ends at zero, so syllables fade in and out
            // rather than starting abruptly.
            const double envelope = std::sin(kPi * within);
            const double *formant = kFormants[syllable % 5];
            // Pitch glides between 100 and 140 Hz at 0.7 Hz. The phase accumulates per sample, so
            // the changing pitch causes no jumps in the waveform.
            const double f0 = 120 + 20 * std::sin(2 * kPi * 0.7 * t);
            phase += 2 * kPi * f0 / kRate;
            double value = 0;
            // Harmonics of f0 below 3400 Hz are summed. Each is weighted by two resonance curves
            // centred on the syllable's formants (widths 150 and 200 Hz) plus a small 1/k floor.
            // At f0 = 120 that is 28 harmonics.
            for (int k = 1; k * f0 < 3400; ++k) {
                const double f = k * f0;
                const double weight = 1.0 / (1.0 + std::pow((f - formant[0]) / 150, 2)) +
                                      0.6 / (1.0 + std::pow((f - formant[1]) / 200, 2)) + 0.05 / k;
                value += weight * std::sin(k * phase);
            }
            (*out)[i] = static_cast<int16_t>(
                std::clamp(std::lround(4500 * envelope * value), -16000L, 16000L));
        }
        return out;
    }();
    return speech;
}

// Only successful reads are cached, so a path that failed is read again on the next call. error is
// written only on a miss.
Samples SoundLibrary::get(const std::string &path, std::string &error)
{
    auto it = files_.find(path);
    if (it != files_.end()) {
        return it->second;
    }
    Samples samples = loadSoundFile(path, error);
    if (samples) {
        files_.emplace(path, samples);
    }
    return samples;
}

void LineAudio::setSilence()
{
    kind_ = Kind::Silence;
    // Dropping the pointer releases this line's share of the file.
    samples_.reset();
}

void LineAudio::setTone(double frequencyHz, int amplitude)
{
    kind_ = Kind::Tone;
    frequencyHz_ = frequencyHz;
    amplitude_ = amplitude;
    // The phase restarts at zero, so every new tone begins at a zero crossing.
    phase_ = 0;
}

// Playback restarts from the first sample. samples must be non-null, since fill dereferences it in
// File mode.
void LineAudio::setFile(Samples samples, bool loop)
{
    kind_ = Kind::File;
    samples_ = std::move(samples);
    position_ = 0;
    loop_ = loop;
}

// Each call continues from the state the previous call left, so consecutive packets join without
// gaps.
void LineAudio::fill(std::span<int16_t> out)
{
    switch (kind_) {
    case Kind::Silence:
        std::fill(out.begin(), out.end(), int16_t{0});
        return;
    case Kind::Tone: {
        const double step = 2.0 * std::numbers::pi * frequencyHz_ / kRate;
        for (int16_t &s : out) {
            s = static_cast<int16_t>(std::lround(amplitude_ * std::sin(phase_)));
            // Wrapping the phase to [0, 2π) keeps sin accurate over long streams.
            phase_ = std::fmod(phase_ + step, 2.0 * std::numbers::pi);
        }
        return;
    }
    case Kind::File:
        for (int16_t &s : out) {
            // A looped file restarts when exhausted. An empty or unlooped file gives zeros from
            // then on.
            if (position_ >= samples_->size() && loop_ && !samples_->empty()) {
                position_ = 0;
            }
            s = position_ < samples_->size() ? (*samples_)[position_++] : int16_t{0};
        }
        return;
    }
}

// Works in chunks of up to 160 linear samples, so any output length is handled. For example, 400
// bytes take chunks of 160, 160 and 80.
void LineAudio::fillAlaw(std::span<uint8_t> out)
{
    std::array<int16_t, 160> linear{};
    for (size_t done = 0; done < out.size(); done += linear.size()) {
        const size_t n = std::min(linear.size(), out.size() - done);
        fill(std::span<int16_t>(linear.data(), n));
        for (size_t i = 0; i < n; ++i) {
            out[done + i] = linearToAlaw(linear[i]);
        }
    }
}

} // namespace vbxsim
