#include "engine/wav_repair.h"

#include <QFile>

#include <cstring>

namespace ls {

namespace {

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

QByteArray bytes32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return b;
}

bool writeAt(QFile &f, qint64 offset, uint32_t value)
{
    return f.seek(offset) && f.write(bytes32(value)) == 4;
}

// Headers are small; a data chunk never starts beyond this.
constexpr qint64 kMaxHeaderBytes = 4096;

} // namespace

std::optional<WavRepairResult> repairWavHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return std::nullopt;
    const qint64 size = f.size();
    const QByteArray head = f.read(std::min(size, kMaxHeaderBytes));
    if (head.size() < 12 || std::memcmp(head.constData(), "RIFF", 4) != 0 ||
        std::memcmp(head.constData() + 8, "WAVE", 4) != 0)
        return std::nullopt;

    qint64 pos = 12;
    qint64 fmtAt = -1, factAt = -1, dataAt = -1;
    while (pos + 8 <= head.size()) {
        const char *id = head.constData() + pos;
        const uint32_t len = le32(id + 4);
        if (std::memcmp(id, "fmt ", 4) == 0)
            fmtAt = pos;
        else if (std::memcmp(id, "fact", 4) == 0)
            factAt = pos;
        else if (std::memcmp(id, "data", 4) == 0) {
            dataAt = pos;
            break;
        }
        pos += 8 + len + (len & 1);
    }
    if (fmtAt < 0 || dataAt < 0 || fmtAt + 8 + 16 > head.size())
        return std::nullopt;

    const char *fmt = head.constData() + fmtAt + 8;
    const uint16_t tag = le16(fmt);
    const uint32_t bytesPerSecond = le32(fmt + 8);
    const uint16_t blockAlign = std::max<uint16_t>(1, le16(fmt + 12));
    const uint32_t fmtLen = le32(head.constData() + fmtAt + 4);
    const bool hasSamplesPerBlock = fmtLen >= 20 && fmtAt + 8 + 20 <= head.size();
    // Samples in one block of blockAlign bytes; 0 leaves a fact chunk of an
    // unknown format as it is.
    uint32_t samplesPerBlock = 0;
    switch (tag) {
    case 1: // PCM
    case 6: // A-law
    case 7: // mu-law
        samplesPerBlock = 1;
        break;
    case 2: // Microsoft ADPCM
        if (hasSamplesPerBlock)
            samplesPerBlock = le16(fmt + 18);
        break;
    case 49: // GSM 06.10, two frames per block
        samplesPerBlock = hasSamplesPerBlock ? le16(fmt + 18) : 320;
        break;
    default:
        break;
    }
    const bool mendFact = factAt >= 0 && samplesPerBlock > 0 && factAt + 12 <= head.size() &&
                          le32(head.constData() + factAt + 4) >= 4;

    const qint64 dataStart = dataAt + 8;
    const qint64 available = std::max<qint64>(0, size - dataStart);
    const auto dataBytes = static_cast<uint32_t>(available - available % blockAlign);
    const auto riffBytes = static_cast<uint32_t>(dataStart - 8 + dataBytes);
    const uint32_t samples = dataBytes / blockAlign * samplesPerBlock;

    WavRepairResult result;
    result.changed = le32(head.constData() + dataAt + 4) != dataBytes ||
                     le32(head.constData() + 4) != riffBytes ||
                     (mendFact && le32(head.constData() + factAt + 8) != samples);
    if (result.changed) {
        if (!writeAt(f, 4, riffBytes) || !writeAt(f, dataAt + 4, dataBytes))
            return std::nullopt;
        if (mendFact && !writeAt(f, factAt + 8, samples))
            return std::nullopt;
        if (dataStart + dataBytes < size)
            f.resize(dataStart + dataBytes);
        f.flush();
    }
    if (bytesPerSecond > 0)
        result.seconds = static_cast<double>(dataBytes) / bytesPerSecond;
    return result;
}

} // namespace ls
