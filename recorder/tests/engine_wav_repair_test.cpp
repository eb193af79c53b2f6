// Crash repair of a recording's WAV header, for each recording format the device
// library writes: after repairWavHeader the RIFF size, the fact sample count and
// the data size agree with the audio on disk, and libsndfile reads all of it.
#include "codec.h"
#include "engine/wav_repair.h"
#include "g711.h"
#include "record_file.h"
#include "wav_header.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ls;

namespace {

// One recording format as this test writes its header by hand; header() and audio() build crash
// files from it and the expected sizes are derived from its fields.
struct Format {
    const char *name;
    quint16 tag;
    quint32 bytesPerSecond;
    quint16 blockAlign;
    quint16 bitsPerSample;
    // A cbSize of 0 for the simple formats, the whole ADPCM extension, or GSM's cbSize 2 with its
    // 320 samples per block.
    QByteArray fmtExtra;     // after the 16 fixed bytes of "fmt "
    // Samples in blockAlign bytes; the fact count is whole blocks times this.
    quint32 samplesPerBlock; // 0: no fact chunk
    // PCM16 and G.711 write 0.04 s at a time (640 / 16000, 320 / 8000); ADPCM and GSM write one
    // block.
    int writeBytes;          // what the library appends at a time
    int sndfileSubtype;
    bool annotation = false; // a "vlog" chunk between "fact" and "data"
};

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Reads four bytes from `at`; the caller keeps them within b.
quint32 read32(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

QByteArray adpcmExtra()
{
    // cbSize 32 counts what follows it: samples per block (2 bytes), the pair count 7 (2 bytes)
    // and 14 two-byte coefficients (28).
    QByteArray e = le16(32) + le16(500) + le16(7);
    const qint16 coefs[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
    for (const qint16 c : coefs)
        e += le16(static_cast<quint16>(c));
    return e;
}

const std::vector<Format> &formats()
{
    // Built once on first use. GSM packs 320 samples into 65 bytes, 25 blocks a second at 8000 Hz,
    // so 25 × 65 = 1625 bytes/s; PCM16 has no fact chunk, while G.711 counts a sample per byte.
    static const std::vector<Format> f = {
        {"PCM16", 1, 16000, 2, 16, le16(0), 0, 640, SF_FORMAT_PCM_16},
        {"A-law", 6, 8000, 1, 8, le16(0), 1, 320, SF_FORMAT_ALAW},
        {"mu-law", 7, 8000, 1, 8, le16(0), 1, 320, SF_FORMAT_ULAW},
        {"A-law, annotated", 6, 8000, 1, 8, le16(0), 1, 320, SF_FORMAT_ALAW, true},
        {"MS ADPCM", 2, 4096, 256, 4, adpcmExtra(), 500, 256, SF_FORMAT_MS_ADPCM},
        {"GSM 06.10", 49, 1625, 65, 0, le16(2) + le16(320), 320, 65, SF_FORMAT_GSM610},
    };
    return f;
}

// The header as the library writes it, for `dataBytes` of audio.
QByteArray header(const Format &f, quint32 dataBytes)
{
    // Mono at 8000 Hz; the other fields come from the format.
    QByteArray fmt = le16(f.tag) + le16(1) + le32(8000) + le32(f.bytesPerSecond) +
                     le16(f.blockAlign) + le16(f.bitsPerSample) + f.fmtExtra;
    QByteArray chunks = "fmt " + le32(static_cast<quint32>(fmt.size())) + fmt;
    if (f.samplesPerBlock > 0)
        chunks += "fact" + le32(4) + le32(dataBytes / f.blockAlign * f.samplesPerBlock);
    if (f.annotation)
        chunks += "vlog" + le32(612) + QByteArray(612, '\0');
    chunks += "data" + le32(dataBytes);
    // The RIFF size leaves out its own 8 bytes; dataBytes is what the header claims, which callers
    // set apart from the audio actually appended.
    return "RIFF" + le32(static_cast<quint32>(4 + chunks.size()) + dataBytes) + "WAVE" + chunks;
}

// Whole blocks of audio any decoder takes: silence for MS ADPCM (predictor 0,
// step 16), a pattern for the others.
QByteArray audio(const Format &f, int bytes)
{
    QByteArray a(bytes, '\0');
    // Other formats get byte i = (i × 37) & 0xff.
    for (int i = 0; i < bytes; ++i)
        a[i] = static_cast<char>(f.tag == 2 ? 0 : (i * 37) & 0xff);
    if (f.tag == 2) {
        // Sets the second byte of each block only while at least three bytes remain from its
        // start.
        for (int at = 0; at + 2 < bytes; at += f.blockAlign)
            a[at + 1] = 16;
    }
    return a;
}

struct Sizes {
    quint32 riff, fact, data;
    qint64 file;
};

Sizes sizesOf(const QString &path, const Format &f, qsizetype headerBytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads as many bytes as the header had before repair, so the test relies on the repair
    // keeping its length; the data size is the last 4, since the header ends with "data" and its
    // size.
    const QByteArray head = file.read(headerBytes);
    // The count sits 8 bytes past the "fact" id, after the chunk size; formats without one report
    // 0.
    const qsizetype fact = f.samplesPerBlock > 0 ? head.indexOf("fact") : -1;
    return {read32(head, 4), fact >= 0 ? read32(head, fact + 8) : 0, read32(head, headerBytes - 4),
            file.size()};
}

char lastByte(const QString &path)
{
    QFile file(path);
    // A missing or empty file gives '?', which fails the pad check against 0.
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return '?';
    file.seek(file.size() - 1);
    return file.read(1).at(0);
}

} // namespace

TEST(WavRepair, EverySizeFieldFollowsTheAudioOnDisk)
{
    // What a crash leaves: the header of the start (no data) or of an earlier
    // refresh, then whole writes and one cut off in the middle. Odd data (a
    // cut A-law write, an odd number of GSM blocks) ends with a pad byte.
    struct Crash {
        const char *name;
        // 0 makes the header claim no data at all.
        int headerWrites; // writes the header last described
        int writes;       // whole writes on disk
        int extraBytes;   // of a write cut short; -1: half a write and a byte
    };
    const Crash crashes[] = {{"header of the start", 0, 24, -1},
                             {"header of an earlier refresh", 10, 24, -1},
                             {"whole writes only", 3, 24, 0},
                             {"an odd number of writes", 3, 23, -1}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Format &f : formats()) {
        for (const Crash &crash : crashes) {
            SCOPED_TRACE(std::string(f.name) + ", " + crash.name);
            // Half a write and a byte: A-law has 24 × 320 + 161 = 7841 bytes, all kept as
            // blockAlign is 1, odd so padded; GSM with 23 writes has 23 × 65 + 33 = 1528, cut to
            // 1495, 23 blocks, also padded.
            const int extra = crash.extraBytes < 0 ? f.writeBytes / 2 + 1 : crash.extraBytes;
            const int onDisk = crash.writes * f.writeBytes + extra;
            const QByteArray head =
                header(f, static_cast<quint32>(crash.headerWrites * f.writeBytes));
            const QString path = dir.filePath(QString::fromLatin1(f.name) + QStringLiteral(".wav"));
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(head + audio(f, onDisk));
            }

            const auto result = repairWavHeader(path);
            ASSERT_TRUE(result.has_value());
            EXPECT_TRUE(result->changed);
            // Only whole blocks count: PCM16's 24 × 640 + 321 = 15681 bytes give 15680.
            const quint32 dataBytes = static_cast<quint32>(onDisk - onDisk % f.blockAlign);
            const quint32 blocks = dataBytes / f.blockAlign;
            const quint32 samples =
                f.samplesPerBlock > 0 ? blocks * f.samplesPerBlock : dataBytes / f.blockAlign;
            EXPECT_DOUBLE_EQ(result->seconds, double(dataBytes) / f.bytesPerSecond);

            const Sizes s = sizesOf(path, f, head.size());
            // One zero byte after odd data, counted in the file size but not the data size.
            const quint32 pad = dataBytes & 1;
            EXPECT_EQ(s.file, head.size() + dataBytes + pad);
            // The file minus the 8 bytes of the RIFF id and size.
            EXPECT_EQ(s.riff, s.file - 8);
            EXPECT_EQ(s.data, dataBytes);
            if (pad != 0)
                EXPECT_EQ(lastByte(path), 0) << "pad byte";
            if (f.samplesPerBlock > 0)
                EXPECT_EQ(s.fact, samples) << "fact sample count";

            SF_INFO info{};
            SNDFILE *sf = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
            ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
            EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, f.sndfileSubtype);
            // libsndfile counts an odd GSM data chunk one block long, its own files too.
            const auto frames = static_cast<sf_count_t>(
                samples + (f.tag == 49 && blocks % 2 == 1 ? f.samplesPerBlock : 0));
            EXPECT_EQ(info.frames, frames);
            // 1000 spare frames, so reading exactly `frames` shows decoding stops at the data's
            // end.
            std::vector<short> pcm(static_cast<size_t>(frames) + 1000);
            EXPECT_EQ(sf_readf_short(sf, pcm.data(), static_cast<sf_count_t>(pcm.size())), frames);
            sf_close(sf);

            // A second start finds nothing to mend.
            const auto again = repairWavHeader(path);
            ASSERT_TRUE(again.has_value());
            EXPECT_FALSE(again->changed);
        }
    }
}

TEST(WavRepair, AStaleFactCountAloneIsMended)
{
    for (const Format &f : formats()) {
        if (f.samplesPerBlock == 0)
            continue;
        SCOPED_TRACE(f.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.wav"));
        // Eight writes: ADPCM's 2048 bytes are 8 blocks, 4000 samples; GSM's 520 bytes are 8 × 320
        // = 2560.
        const quint32 dataBytes = 8u * f.writeBytes;
        QByteArray head = header(f, dataBytes);
        // Only the fact count is wrong; the RIFF and data sizes match, yet a change is still
        // expected.
        head.replace(head.indexOf("fact") + 8, 4, le32(7));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(head + audio(f, static_cast<int>(dataBytes)));
        }
        const auto result = repairWavHeader(path);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->changed);
        EXPECT_EQ(sizesOf(path, f, head.size()).fact, dataBytes / f.blockAlign * f.samplesPerBlock);
    }
}

TEST(WavRepair, OddDataFinishedWithoutItsPadByteGetsIt)
{
    // Relies on GSM being the last entry, checked by the next line.
    const Format &gsm = formats().back();
    ASSERT_EQ(gsm.tag, 49);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gsm.wav"));
    // 1495 bytes, odd, with a correct header; only the pad byte is missing.
    const quint32 dataBytes = 23u * gsm.blockAlign;
    const QByteArray head = header(gsm, dataBytes);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(head + audio(gsm, static_cast<int>(dataBytes)));
    }
    const auto result = repairWavHeader(path);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->changed);
    const Sizes s = sizesOf(path, gsm, head.size());
    // The pad is appended without touching the data size; the fact count is 23 × 320 = 7360.
    EXPECT_EQ(s.file, head.size() + dataBytes + 1);
    EXPECT_EQ(s.riff, s.file - 8);
    EXPECT_EQ(s.data, dataBytes);
    EXPECT_EQ(s.fact, 23u * 320u);
    EXPECT_EQ(lastByte(path), 0);
    EXPECT_FALSE(repairWavHeader(path)->changed);
}

TEST(WavRepair, NotAWavFileIsLeftAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.wav"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Ends right after the "fmt " id, so no format fields follow.
        file.write("RIFF\0\0\0\0WAVEfmt ", 16);
    }
    EXPECT_FALSE(repairWavHeader(path).has_value());
    EXPECT_FALSE(repairWavHeader(dir.filePath(QStringLiteral("missing.wav"))).has_value());
    QFile file(path);
    // The rejected file keeps its 16 bytes.
    EXPECT_EQ(file.size(), 16);
}

namespace {

// The formats as the device library records them: its encoders and its file
// writer, read back by libsndfile.
struct Recorded {
    const char *name;
    uint32_t codec;
    bool annotation;
    int sndfileSubtype;
    // ADPCM's 256 bytes hold 500 samples, GSM's 65 hold 320.
    quint32 blockAlign;      // bytes of one block of the file
    quint32 samplesPerAlign; // samples in those bytes
    quint32 bytesPerSecond;
};

const Recorded kRecorded[] = {
    {"PCM16", 0, false, SF_FORMAT_PCM_16, 2, 1, 16000},
    {"A-law", 1, false, SF_FORMAT_ALAW, 1, 1, 8000},
    {"mu-law, annotated", 2, true, SF_FORMAT_ULAW, 1, 1, 8000},
    {"MS ADPCM", 6, false, SF_FORMAT_MS_ADPCM, 256, 500, 4096},
    {"GSM 06.10", 7, false, SF_FORMAT_GSM610, 65, 320, 1625},
};

// Blocks of each recording: odd, so GSM's data ends with a pad byte.
constexpr size_t kRecordedBlocks = 9;

QByteArray recordThroughLibrary(const QString &path, const Recorded &r)
{
    using namespace vbx::media;
    initG711Tables();
    // Dereferenced unchecked, so each listed codec number must be one findCodec knows.
    const Codec &codec = *findCodec(r.codec);
    ChannelEncoder encoder;
    encoder.start();
    RecordFile file;
    EXPECT_TRUE(file.create(path.toStdString(), true, codec, r.annotation));
    std::vector<int16_t> samples(codec.samplesPerBlock());
    std::vector<uint8_t> block(codec.bytesPerBlock());
    uint32_t tick = 0;
    for (size_t n = 0; n < kRecordedBlocks; ++n) {
        for (size_t i = 0; i < samples.size(); ++i) {
            // Time runs on across blocks (n × block samples + i), giving one unbroken 440 Hz sine
            // at 8000 Hz, amplitude 5000.
            const double t = double(n * samples.size() + i) / 8000;
            samples[i] = static_cast<int16_t>(5000 * std::sin(2 * M_PI * 440 * t));
        }
        encoder.encode(codec, samples.data(), block.data());
        // The tick grows by 40 with each block.
        EXPECT_TRUE(file.appendBlock(block.data(), block.size(), tick += 40));
    }
    EXPECT_TRUE(file.close());
    QFile in(path);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return in.readAll();
}

// libsndfile counts an odd GSM data chunk one block long, its own files too.
sf_count_t sndfileFrames(const Recorded &r, quint32 dataBytes)
{
    // Nine blocks: GSM gives 10 × 320 = 3200 frames, ADPCM 9 × 500 = 4500.
    const quint32 blocks = dataBytes / r.blockAlign;
    const bool oddGsm = r.codec == 7 && blocks % 2 == 1;
    return static_cast<sf_count_t>((blocks + (oddGsm ? 1 : 0)) * r.samplesPerAlign);
}

// Empty if libsndfile cannot open the file; otherwise only the frames actually read.
std::vector<short> readAll(const QString &path, SF_INFO &info)
{
    std::vector<short> pcm;
    SNDFILE *sf = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!sf)
        return pcm;
    pcm.resize(static_cast<size_t>(info.frames) + 1000);
    pcm.resize(static_cast<size_t>(sf_readf_short(sf, pcm.data(), info.frames + 1000)));
    sf_close(sf);
    return pcm;
}

} // namespace

TEST(WavRepair, RecordingsOfTheLibraryCutAtSeveralPoints)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Recorded &r : kRecorded) {
        SCOPED_TRACE(r.name);
        const QString original = dir.filePath(QStringLiteral("original.wav"));
        const QByteArray whole = recordThroughLibrary(original, r);
        const auto &codec = *vbx::media::findCodec(r.codec);
        // Sizes of zero, as at the start of recording; its length serves as the finished file's
        // header length, which the cuts rely on.
        const auto startHeader = vbx::media::buildWavHeader(codec, r.annotation, 0, 0);
        const qsizetype headerBytes = static_cast<qsizetype>(startHeader.length);
        // For GSM 9 × 65 = 585 bytes, odd, so the finished file carries a pad byte.
        const auto recorded = static_cast<quint32>(codec.bytesPerBlock() * kRecordedBlocks);

        SF_INFO info{};
        const std::vector<short> decoded = readAll(original, info);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | r.sndfileSubtype);
        EXPECT_EQ(info.frames, sndfileFrames(r, recorded));
        // The finished file, pad included, needs no repair.
        EXPECT_FALSE(repairWavHeader(original)->changed) << "a finished file";

        // What a crash leaves: the header of the start or the final one, and
        // the audio up to where the writes stopped.
        struct Cut {
            const char *name;
            bool startHeader;
            quint32 audioBytes;
        };
        const quint32 blockBytes = static_cast<quint32>(codec.bytesPerBlock());
        const Cut cuts[] = {
            {"start header, no audio", true, 0},
            {"start header, a block and a byte", true, blockBytes + 1},
            {"start header, all audio", true, recorded},
            {"final header, three blocks", false, 3 * blockBytes},
            {"final header, four and a half blocks", false, 4 * blockBytes + blockBytes / 2},
            {"final header, all but a byte", false, recorded - 1},
        };
        for (const Cut &cut : cuts) {
            SCOPED_TRACE(cut.name);
            // Without the replacement below, the final header claims all nine blocks above fewer
            // audio bytes.
            QByteArray bytes = whole.left(headerBytes + cut.audioBytes);
            if (cut.startHeader)
                bytes.replace(0, headerBytes,
                              QByteArray(reinterpret_cast<const char *>(startHeader.bytes.data()),
                                         headerBytes));
            const QString path = dir.filePath(QStringLiteral("cut.wav"));
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(bytes);
            }
            const auto result = repairWavHeader(path);
            ASSERT_TRUE(result.has_value());
            // GSM "all but a byte": 584 bytes cut to 520, eight blocks; "a block and a byte" keeps
            // one block.
            const quint32 dataBytes = cut.audioBytes - cut.audioBytes % r.blockAlign;
            EXPECT_DOUBLE_EQ(result->seconds, double(dataBytes) / r.bytesPerSecond);
            // Plus a pad byte when the kept data is odd.
            EXPECT_EQ(QFileInfo(path).size(), headerBytes + dataBytes + (dataBytes & 1));

            SF_INFO cutInfo{};
            const std::vector<short> pcm = readAll(path, cutInfo);
            EXPECT_EQ(cutInfo.format, SF_FORMAT_WAV | r.sndfileSubtype);
            EXPECT_EQ(cutInfo.frames, sndfileFrames(r, dataBytes));
            // The whole blocks kept decode as they did in the uncut file.
            const size_t kept = dataBytes / r.blockAlign * r.samplesPerAlign;
            ASSERT_GE(pcm.size(), kept);
            EXPECT_TRUE(
                std::equal(pcm.begin(), pcm.begin() + static_cast<long>(kept), decoded.begin()));
            EXPECT_FALSE(repairWavHeader(path)->changed) << "a second repair";
        }
    }
}
