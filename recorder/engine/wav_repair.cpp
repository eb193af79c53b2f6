/*
 * Makes a WAV file's header agree with the audio bytes the file really holds. It reads at most the
 * first 4096 bytes, finds the "fmt ", "fact" and "data" chunks, and takes the data length from the
 * file size, cut to whole blocks of the format's block align. It then rewrites the RIFF size, the
 * data size and, when the codec is known, the fact sample count. It adds the pad byte that odd
 * data needs, cuts any bytes past the data, and reports the length in seconds. The helpers read
 * and write little-endian fields.
 */
#include "engine/wav_repair.h"

#include "codec.h"

#include <QFile>

#include <cstring>

namespace ls {

namespace {

// Each byte goes through uint8_t first, so a byte of 0x80 or more in a signed char cannot
// sign-extend into the upper bits; bytes 0x10 0x00 0x00 0x00 give 16.
uint32_t le32(const char *p)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
}

uint16_t le16(const char *p)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}

// The inverse of le32, low byte first: 0x00000400 becomes 00 04 00 00.
QByteArray bytes32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return b;
}

// False when the seek fails or fewer than 4 bytes are written; the caller then gives up and
// returns nothing.
bool writeAt(QFile &f, qint64 offset, uint32_t value)
{
    return f.seek(offset) && f.write(bytes32(value)) == 4;
}

// Headers are small; a data chunk never starts beyond this.
constexpr qint64 kMaxHeaderBytes = 4096;
// findChunks requires this many fmt body bytes inside the read header, so the reads at body
// offsets 8 and 12 stay in bounds.
constexpr qint64 kFmtFixedBytes = 16;

// Where the chunks of a WAV header start (-1: absent).
struct Chunks {
    qint64 fmt = -1, fact = -1, data = -1;
};

// Walks the chunks from byte 12 and stops at "data", because that chunk's stated length may be the
// stale one. It also stops once fewer than 8 bytes remain. Without "fmt " or "data" in the read
// bytes there is no result.
std::optional<Chunks> findChunks(const QByteArray &head)
{
    if (head.size() < 12 || std::memcmp(head.constData(), "RIFF", 4) != 0 ||
        std::memcmp(head.constData() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    Chunks at;
    qint64 pos = 12;
    while (pos + 8 <= head.size()) {
        const char *id = head.constData() + pos;
        const uint32_t len = le32(id + 4);
        if (std::memcmp(id, "fmt ", 4) == 0)
            at.fmt = pos;
        else if (std::memcmp(id, "fact", 4) == 0)
            at.fact = pos;
        else if (std::memcmp(id, "data", 4) == 0) {
            at.data = pos;
            break;
        }
        // Skips the 8-byte chunk header, the body and an odd body's pad byte: a 16-byte fmt chunk
        // at 12 puts the next chunk at 36, and a 5-byte one at 12 puts it at 26.
        pos += 8 + len + (len & 1);
    }
    if (at.fmt < 0 || at.data < 0 || at.fmt + 8 + kFmtFixedBytes > head.size())
        return std::nullopt;
    return at;
}

// Samples in one block of the file's block align, as the codec its format tag
// names counts them; 0 for a format this library does not write, whose fact
// chunk is then left as it is.
uint32_t samplesPerBlock(const QByteArray &head, qint64 fmtAt)
{
    // fmt points at the chunk body, so fmt - 4 is the chunk's own length field.
    const char *fmt = head.constData() + fmtAt + 8;
    const auto *codec = vbx::media::findCodecByWavTag(le16(fmt));
    if (!codec)
        return 0;
    // The stated fmt length is clamped to the bytes actually read, so the codec never reads past
    // the buffer.
    const qint64 fmtBytes = std::min<qint64>(le32(fmt - 4), head.size() - (fmtAt + 8));
    return codec->samplesPerFileBlock(reinterpret_cast<const uint8_t *>(fmt),
                                      static_cast<size_t>(fmtBytes));
}

} // namespace

std::optional<WavRepairResult> repairWavHeader(const QString &path)
{
    QFile f(path);
    // Any open failure gives nothing and no change.
    if (!f.open(QIODevice::ReadWrite))
        return std::nullopt;
    const qint64 size = f.size();
    const QByteArray head = f.read(std::min(size, kMaxHeaderBytes));
    const auto at = findChunks(head);
    if (!at)
        return std::nullopt;

    const char *fmt = head.constData() + at->fmt + 8;
    const uint32_t bytesPerSecond = le32(fmt + 8);
    // Raised to at least 1, so a zero block align in the header cannot divide by zero below.
    const uint16_t blockAlign = std::max<uint16_t>(1, le16(fmt + 12));
    const uint32_t blockSamples = samplesPerBlock(head, at->fmt);
    // The fact count is rewritten only when the codec is known, the fact chunk's first 12 bytes
    // lie in the read header, and its body holds at least the 4-byte count.
    const bool mendFact = at->fact >= 0 && blockSamples > 0 && at->fact + 12 <= head.size() &&
                          le32(head.constData() + at->fact + 4) >= 4;

    const qint64 dataStart = at->data + 8;
    const uint32_t declared = le32(head.constData() + at->data + 4);
    qint64 available = std::max<qint64>(0, size - dataStart);
    // A finished file with 1001 data bytes holds 1002 bytes after the data header; the extra one
    // is the pad and is not counted as audio.
    if ((declared & 1) && available == qint64(declared) + 1)
        available = declared; // a finished file: odd data and its pad byte
    // Whole blocks only: a block align of 4 with 1003 bytes available gives 1000.
    const auto dataBytes = static_cast<uint32_t>(available - available % blockAlign);
    const uint32_t pad = dataBytes & 1;
    // The RIFF size counts everything after its own 8-byte header: with data at 36 (body at 44)
    // and 1000 data bytes, it is 36 + 1000 + 0 = 1036.
    const auto riffBytes = static_cast<uint32_t>(dataStart - 8 + dataBytes + pad);
    // Whole blocks times samples per block; it stays 0 when the codec is unknown, but then
    // mendFact is false.
    const uint32_t samples = dataBytes / blockAlign * blockSamples;

    WavRepairResult result;
    // The file is written only when one of the three values differs, so a sound file is left
    // untouched.
    result.changed = declared != dataBytes || le32(head.constData() + 4) != riffBytes ||
                     (mendFact && le32(head.constData() + at->fact + 8) != samples);
    if (result.changed) {
        if (!writeAt(f, 4, riffBytes) || !writeAt(f, at->data + 4, dataBytes))
            return std::nullopt;
        if (mendFact && !writeAt(f, at->fact + 8, samples))
            return std::nullopt;
        if (pad && !(f.seek(dataStart + dataBytes) && f.write("\0", 1) == 1))
            return std::nullopt;
        // Drops the partial block and anything else past the data. The file only ever grows by the
        // pad byte.
        if (dataStart + dataBytes + pad < f.size())
            f.resize(dataStart + dataBytes + pad);
        f.flush();
    }
    // The length is reported even when nothing changed: 16000 data bytes at 8000 bytes per second
    // give 2.0. A zero rate leaves 0.
    if (bytesPerSecond > 0)
        result.seconds = static_cast<double>(dataBytes) / bytesPerSecond;
    return result;
}

} // namespace ls
