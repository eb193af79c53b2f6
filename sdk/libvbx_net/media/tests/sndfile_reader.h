// Reads a sound file with libsndfile, the independent reader of our files.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vbx::media::test {

// opened is false when sf_open failed, and samples then stay empty.
struct SoundFile {
    SF_INFO info{};
    std::vector<int16_t> samples;
    bool opened = false;
};

// The vector is sized for the reported frame count, then shrunk to the number of samples actually
// read; one frame is one sample only for mono files.
inline SoundFile readWithSndfile(const std::string &path)
{
    SoundFile result;
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &result.info);
    if (!file) {
        return result;
    }
    result.opened = true;
    result.samples.resize(static_cast<size_t>(result.info.frames));
    result.samples.resize(
        static_cast<size_t>(sf_read_short(file, result.samples.data(), result.info.frames)));
    sf_close(file);
    return result;
}

// Reads the whole file; an unopenable path yields an empty vector.
inline std::vector<uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian read; at + 3 must lie inside b.
inline uint32_t u32At(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

} // namespace vbx::media::test
