/*
 * Writes a recording file with positioned writes: blocks go at headerBytes_ + dataBytes_, and the
 * header always goes at offset 0. A header rewrite therefore never disturbs where the next block
 * lands. create fixes the data start from a header built for zero sizes. appendBlock counts bytes
 * and samples and rewrites the header at most once per kHeaderRefreshMs, and close writes it once
 * more if anything changed since.
 */
#include "record_file.h"

#include "wav_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vbx::media {
namespace {

// Loops over short writes and retries EINTR; a zero-byte write is reported as ENOSPC so the
// caller's strerror has a reason.
bool writeAllAt(int fd, const uint8_t *data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

} // namespace

RecordFile::~RecordFile()
{
    if (fd_ >= 0) {
        close();
    }
}

bool RecordFile::create(const std::string &path, bool wav, const Codec &codec, bool annotation)
{
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        return false;
    }
    wav_ = wav;
    annotation_ = annotation;
    codec_ = &codec;
    dataBytes_ = 0;
    sampleCount_ = 0;
    headerBytes_ = 0;
    headerStale_ = false;
    if (wav_) {
        // The data start is fixed here from the header built for zero sizes.
        headerBytes_ = static_cast<uint32_t>(buildWavHeader(codec, annotation, 0, 0).length);
        if (!writeHeader()) {
            // Keeps the header write's errno across close() for the caller's message.
            const int error = errno;
            ::close(fd_);
            fd_ = -1;
            errno = error;
            return false;
        }
    }
    return true;
}

bool RecordFile::appendBlock(const uint8_t *block, size_t size, uint32_t nowTick)
{
    // A failed write leaves dataBytes_ unchanged, so the same offset is written again by any later
    // block.
    if (!writeAllAt(fd_, block, size, static_cast<off_t>(headerBytes_) + dataBytes_)) {
        return false;
    }
    dataBytes_ += static_cast<uint32_t>(size);
    if (!wav_) {
        return true;
    }
    sampleCount_ += codec_->factSamplesPerBlock();
    headerStale_ = true;
    // Unsigned subtraction keeps this right across tick wraparound: last 4200 and now 5000 give
    // 800, which is under 1000, so there is no rewrite.
    if (nowTick - lastHeaderTick_ >= kHeaderRefreshMs) {
        lastHeaderTick_ = nowTick;
        return writeHeader();
    }
    return true;
}

bool RecordFile::close()
{
    if (fd_ < 0) {
        // Closing an already closed file succeeds.
        return true;
    }
    bool ok = true;
    if (wav_ && headerStale_) {
        ok = writeHeader();
    }
    if (::close(fd_) != 0) {
        ok = false;
    }
    fd_ = -1;
    return ok;
}

bool RecordFile::writeHeader()
{
    // The next block, if any, overwrites the pad byte.
    if (riffPadBytes(dataBytes_) != 0) {
        const uint8_t pad = 0;
        // The pad goes right after the data; header sizes still count only dataBytes_.
        if (!writeAllAt(fd_, &pad, 1, static_cast<off_t>(headerBytes_) + dataBytes_)) {
            return false;
        }
    }
    const WavHeader header = buildWavHeader(*codec_, annotation_, dataBytes_, sampleCount_);
    // The header is written after the data and pad, so it never describes bytes not yet on disk.
    if (!writeAllAt(fd_, header.bytes.data(), header.length, 0)) {
        return false;
    }
    headerStale_ = false;
    return true;
}

} // namespace vbx::media
