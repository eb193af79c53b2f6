// What an emulated line sounds like while the PC streams it: silence, a sine
// tone, a sound file (any format and rate libsndfile reads, mixed to mono and
// brought to 8 kHz), or generated speech-like sound, delivered as 20 ms packets of
// G.711 A-law.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vbxsim {

using Samples = std::shared_ptr<const std::vector<int16_t>>;

uint8_t linearToAlaw(int16_t sample);

// Reads a sound file into 8 kHz mono samples; nothing and a reason on failure.
Samples loadSoundFile(const std::string &path, std::string &error);

// Four seconds of speech-like sound at 8 kHz, made once: a voiced source of
// 100 .. 140 Hz shaped by two moving formants, in syllables of about 200 ms with
// pauses between words. Peaks stay below 16000.
Samples syntheticSpeech();

// Sound files by path, each read once.
class SoundLibrary {
public:
    Samples get(const std::string &path, std::string &error);

private:
    std::map<std::string, Samples> files_;
};

class LineAudio {
public:
    void setSilence();
    void setTone(double frequencyHz, int amplitude);
    void setFile(Samples samples, bool loop);
    // The next samples of the line; silence after a file played once.
    void fill(std::span<int16_t> out);
    // The next packet's A-law bytes.
    void fillAlaw(std::span<uint8_t> out);

private:
    enum class Kind { Silence, Tone, File };
    Kind kind_ = Kind::Silence;
    double frequencyHz_ = 0;
    int amplitude_ = 0;
    double phase_ = 0;
    Samples samples_;
    size_t position_ = 0;
    bool loop_ = false;
};

} // namespace vbxsim
