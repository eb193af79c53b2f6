// A recording's output file: WAV (header, blocks, and the pad byte after odd
// data) or raw (blocks only).
// The WAV header is rewritten with the sizes so far at most once per
// `kHeaderRefreshMs` of recording, always after the data it describes, so a
// killed process leaves a playable file that lacks at most about a second.
#pragma once

#include "codec.h"

#include <cstdint>
#include <string>

namespace vbx::media {

class RecordFile {
public:
    static constexpr uint32_t kHeaderRefreshMs = 1000;

    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // Creates (truncating) the file and writes the header for zero data.
    // Returns false, with errno set, when it cannot.
    bool create(const std::string &path, bool wav, const Codec &codec, bool annotation);
    // Appends one encoded block. False on a write error: the block is not
    // counted, so the header still describes only complete data.
    bool appendBlock(const uint8_t *block, size_t size, uint32_t nowTick);
    // Writes the final header and closes. False when that failed.
    bool close();

    bool isOpen() const { return fd_ >= 0; }
    uint32_t dataBytes() const { return dataBytes_; }
    uint32_t sampleCount() const { return sampleCount_; }

private:
    bool writeHeader();

    int fd_ = -1;
    bool wav_ = false;
    bool annotation_ = false;
    const Codec *codec_ = nullptr;
    uint32_t dataBytes_ = 0;
    uint32_t sampleCount_ = 0;
    uint32_t headerBytes_ = 0;
    uint32_t lastHeaderTick_ = 0;
    bool headerStale_ = false;
};

} // namespace vbx::media
