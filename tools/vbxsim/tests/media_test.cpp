// The emulator's audio streams and caller numbers, received over UDP on
// 127.0.0.1 by a raw socket that plays the PC.
#include "vbxsim_process.h"
#include "wire_format.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numeric>

using namespace vbx::wire;
using vbxsim::testing::VbxSimProcess;

namespace {

// ITU-T G.711 A-law expansion, written out here so the test does not trust the
// emulator's own encoder.
int alawToLinear(uint8_t a)
{
    // XOR with 0x55 leaves bit 7 as the sign, bits 4 to 6 as the segment and bits 0 to 3 as the
    // step. For example, 0xD5 becomes 0x80: segment 0, t = 0 + 8 = 8, and the result is +8. 0x55
    // becomes 0 and gives -8. These are the smallest magnitudes the expansion can return, and the
    // silence check in the sound-file test relies on them.
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    if (seg == 0) {
        t += 8;
    } else if (seg == 1) {
        t += 0x108;
    } else {
        t += 0x108;
        // Each higher segment doubles the span. For example, 0xFF becomes 0xAA: step 10, so t =
        // 160, and segment 2 gives (160 + 264) << 1 = 848. A byte that becomes 0xFF has step 15
        // and segment 7, so t = (240 + 264) << 6 = 32256, returned positive because bit 7 is set.
        t <<= seg - 1;
    }
    return (a & 0x80) ? t : -t;
}

// One UDP socket, bound to loopback, both sends the commands and receives every datagram addressed
// to it. Because each Pc has its own port, two instances can stand for two separate PCs.
class Pc {
public:
    Pc()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still zero from the value-initialisation, so the kernel picks a free port.
        // getsockname reads that port back so that port() can report it and stream commands can
        // name it.
        bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~Pc() { close(fd_); }
    int port() const { return port_; }

    void send(int boxPort, const Command &cmd)
    {
        // Each command is packed into a fixed kCommandSize buffer and sent as exactly one
        // datagram.
        std::array<uint8_t, kCommandSize> buf;
        packCommand(cmd, buf);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(boxPort));
        sendto(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

    // Records until `done` holds or the time is up, split by kind; datagrams
    // already queued at the deadline are taken too.
    template <typename Done>
    void collectUntil(int ms, std::vector<Message> &messages, std::vector<AudioPacket> &audio,
                      Done done)
    {
        // The deadline is fixed once, so each poll waits only for the time still left, however
        // many datagrams have already arrived.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{fd_, POLLIN, 0};
            // Clamping the remaining time to zero turns poll into a non-blocking check once the
            // deadline has passed. Any result other than one ready descriptor ends the collection,
            // whether it is a time-out or an error.
            if (poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0))) != 1) {
                return;
            }
            std::array<uint8_t, kMaxDatagramSize> buf;
            const ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
            // Each record of kRecordSize bytes is tried first as a control message and then as
            // audio. A record that unpacks as neither is dropped silently.
            for (size_t i = 0; i < recordCount(static_cast<size_t>(n)); ++i) {
                auto record = std::span<const uint8_t>(buf).subspan(i * kRecordSize, kRecordSize);
                Message msg;
                AudioPacket pkt;
                if (unpackMessage(record, msg)) {
                    messages.push_back(msg);
                } else if (unpackAudio(record, pkt)) {
                    audio.push_back(pkt);
                }
            }
        }
    }
    void collect(int ms, std::vector<Message> &messages, std::vector<AudioPacket> &audio)
    {
        // The predicate never holds, so this always runs the full ms. With ms 0 it takes only what
        // is already queued, as the first test does after the stop.
        collectUntil(ms, messages, audio, [] { return false; });
    }
    std::vector<Message> messages(int ms)
    {
        std::vector<Message> m;
        std::vector<AudioPacket> a;
        // Audio that arrives in the same window is read and thrown away.
        collect(ms, m, a);
        return m;
    }
    // Control messages until there are `count` (or the generous time-out).
    std::vector<Message> messagesUntil(size_t count, int timeoutMs = 10000)
    {
        std::vector<Message> m;
        std::vector<AudioPacket> a;
        // The result can hold more than count messages when the last datagram carried several
        // records. Datagrams that arrive after that one stay queued for the next call.
        collectUntil(timeoutMs, m, a, [&] { return m.size() >= count; });
        return m;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// sim is declared before pc, so the emulator starts before the socket exists and outlives it at
// destruction. The checks use EXPECT, so a failed start or login is recorded and the test body
// still runs.
struct Session {
    VbxSimProcess sim;
    Pc pc;
    int port = 0;

    explicit Session(std::vector<std::string> args = {})
    {
        EXPECT_TRUE(sim.start(args)) << sim.error();
        port = sim.port(1);
        // The third field is the idle time-out, as in the protocol tests' login. At 30000 ms the
        // box keeps the client for the whole test.
        pc.send(port, makeLogin({1, 500, 30000, "quorv", "quorv"}));
        std::vector<Message> m = pc.messagesUntil(1);
        EXPECT_EQ(1u, m.size());
        EXPECT_TRUE(m.empty() || m[0].type == message::kLoginAnswer);
    }
};

// mkstemp fills in the XXXXXX and creates the file. Its descriptor is closed at once and the path
// is reopened by libsndfile as 16-bit PCM WAV. The caller must unlink the file.
std::string writeWav(const std::vector<short> &samples, int rate, int channels)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/vbxsim_media_XXXXXX";
    close(mkstemp(path.data()));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(nullptr, f);
    // sf_write_short counts individual samples, not frames, so an interleaved stereo vector is
    // passed with its full size.
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    return path;
}

std::vector<int> decode(const std::vector<AudioPacket> &packets)
{
    std::vector<int> out;
    // Packets are concatenated in arrival order. Packets from different lines must be separated
    // before decoding, as the sound-file test does.
    for (const AudioPacket &p : packets) {
        for (uint8_t a : p.samples) {
            out.push_back(alawToLinear(a));
        }
    }
    return out;
}

} // namespace

TEST(VbxSimMedia, StreamsAToneAtRealTimePaceUntilStopped)
{
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    Session s({"--box", "channels=4"});
    // The checks below expect a tone that peaks near 8000 and has 2000 sign changes per second,
    // which is a 1 kHz tone.
    ASSERT_TRUE(s.sim.sendAndSync("1:2 tone 1000 8000"));
    std::vector<Message> messages;
    std::vector<AudioPacket> audio;
    // asked is taken before the stream command and stopped after the box reports the stop.
    // Together they bound the box's streaming time from outside, which gives the upper packet
    // limit.
    const auto asked = Clock::now();
    s.pc.send(s.port, makeStreamCommand(true, 2, s.pc.port()));
    s.pc.collectUntil(10000, messages, audio, [&] { return !audio.empty(); });
    ASSERT_FALSE(audio.empty()) << "no audio after the stream start";
    const auto first = Clock::now();
    s.pc.collect(1000, messages, audio);
    const auto stopping = Clock::now();
    s.pc.send(s.port, makeStreamCommand(false, 2, s.pc.port()));
    ASSERT_TRUE(s.sim.waitFor("stream box=1 line=2 state=off", 10000));
    const auto stopped = Clock::now();
    // The box sent every packet before it printed the stop: they are all queued here.
    s.pc.collect(0, messages, audio);

    // The login answer was already consumed by Session, so any control message here would be
    // unexpected.
    EXPECT_TRUE(messages.empty());
    // One packet per 20 ms between the box's start and its stop, moments that lie
    // between the test's own marks: a slow machine widens the bounds, a box
    // streaming faster or 10 % slower than real time falls outside them. The
    // box makes up for a stall at its next pass, except one just before it reads
    // the stop: up to 100 ms of packets may be missing.
    const double packets = static_cast<double>(audio.size());
    // For example, 1000 ms between first and stopping requires at least 1000 / 20 - 5 = 45
    // packets. 1100 ms between asked and stopped allows at most 55 + 2 = 57.
    EXPECT_GE(packets, ms(stopping - first) / 20 - 5);
    EXPECT_LE(packets, ms(stopped - asked) / 20 + 2);
    for (const AudioPacket &p : audio) {
        EXPECT_EQ(2, p.line);
    }
    const std::vector<int> samples = decode(audio);
    const int peak = *std::max_element(samples.begin(), samples.end());
    EXPECT_NEAR(8000, peak, 400);
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        // A sign change is counted between consecutive samples, and zero counts as non-negative.
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    }
    // For example, 8000 samples are one second, and 2000 crossings over that second match a 1 kHz
    // tone.
    const double seconds = samples.size() / 8000.0;
    EXPECT_NEAR(2000.0, crossings / seconds, 40.0); // two per period of 1 kHz

    std::vector<AudioPacket> after;
    // A separate vector holds this audio, so only packets that arrive after the stop can fail the
    // check.
    s.pc.collect(200, messages, after);
    EXPECT_TRUE(after.empty()) << "audio after the stream stop";
}

TEST(VbxSimMedia, PlaysSoundFilesConvertedTo8kHz)
{
    // 8 kHz: the samples arrive as they are, within A-law's quantisation.
    std::vector<short> ramp;
    // The ramp runs from -24000 up to 23880 in steps of 120. Its 400 samples last 50 ms at 8 kHz.
    for (int i = 0; i < 400; ++i) {
        ramp.push_back(static_cast<short>((i - 200) * 120));
    }
    const std::string plain = writeWav(ramp, 8000, 1);
    // 16 kHz stereo of a 500 Hz sine in both channels: mixed and brought to 8 kHz.
    std::vector<short> stereo;
    // Each of the 16000 frames, one second at 16 kHz, pushes the same value twice for the left and
    // right channels. After mixing and conversion, the 500 Hz sine should show 1000 sign changes
    // per second and still peak near 10000.
    for (int i = 0; i < 16000; ++i) {
        const short v = static_cast<short>(10000 * std::sin(2 * M_PI * 500 * i / 16000.0));
        stereo.push_back(v);
        stereo.push_back(v);
    }
    const std::string wide = writeWav(stereo, 16000, 2);

    Session s;
    ASSERT_TRUE(s.sim.sendAndSync("1:0 play " + plain));
    ASSERT_TRUE(s.sim.sendAndSync("1:1 play " + wide));
    s.pc.send(s.port, makeStreamCommand(true, 0, s.pc.port()));
    s.pc.send(s.port, makeStreamCommand(true, 1, s.pc.port()));
    std::vector<Message> messages;
    std::vector<AudioPacket> audio;
    auto packetsOf = [&](int line) {
        return std::count_if(audio.begin(), audio.end(),
                             [line](const AudioPacket &p) { return p.line == line; });
    };
    // The files are unlinked only after enough audio from both lines has arrived, or after the 10
    // s limit.
    s.pc.collectUntil(10000, messages, audio,
                      [&] { return packetsOf(0) >= 5 && packetsOf(1) >= 30; });
    unlink(plain.c_str());
    unlink(wide.c_str());

    std::vector<AudioPacket> line0;
    std::vector<AudioPacket> line1;
    for (const AudioPacket &p : audio) {
        (p.line == 0 ? line0 : line1).push_back(p);
    }
    // At 8000 samples per second and one packet per 20 ms, four packets hold 640 samples. That is
    // enough for the 400-sample ramp compared below.
    ASSERT_GE(line0.size(), 4u);
    const std::vector<int> got = decode(line0);
    for (size_t i = 0; i < ramp.size(); ++i) {
        // The tolerance grows with the magnitude, as A-law steps do. At -24000 it is 24000 / 16 +
        // 16 = 1516; near zero it is 16.
        EXPECT_NEAR(ramp[i], got[i], std::abs(ramp[i]) / 16.0 + 16) << i;
    }
    for (size_t i = ramp.size(); i < got.size(); ++i) {
        // Past the ramp, each sample must decode to at most ±8, the quietest values the expansion
        // yields.
        EXPECT_GE(8, std::abs(got[i])) << "silence after the file ends, sample " << i;
    }

    ASSERT_GE(line1.size(), 20u);
    const std::vector<int> sine = decode(line1);
    int crossings = 0;
    for (size_t i = 1; i < sine.size(); ++i) {
        crossings += (sine[i - 1] < 0) != (sine[i] < 0);
    }
    // A 500 Hz sine crosses zero twice per period, so 1000 crossings per second are expected.
    EXPECT_NEAR(1000.0, crossings / (sine.size() / 8000.0), 30.0);
    EXPECT_NEAR(10000, *std::max_element(sine.begin(), sine.end()), 800);
}

TEST(VbxSimMedia, GeneratedSpeechHasSyllablesAndPauses)
{
    Session s;
    ASSERT_TRUE(s.sim.sendAndSync("1:5 speech"));
    s.pc.send(s.port, makeStreamCommand(true, 5, s.pc.port()));
    std::vector<Message> messages;
    std::vector<AudioPacket> audio;
    // Sixty packets of 20 ms are 1.2 s of audio. That covers the one-second minimum below and
    // leaves room for a pause.
    s.pc.collectUntil(10000, messages, audio, [&] { return audio.size() >= 60; });
    const std::vector<int> samples = decode(audio);
    ASSERT_GE(samples.size(), 8000u);
    int peak = 0;
    size_t quietRun = 0;
    size_t longestQuiet = 0;
    for (int v : samples) {
        peak = std::max(peak, std::abs(v));
        // The run length resets on any sample of magnitude 64 or more, so only unbroken quiet
        // counts.
        quietRun = std::abs(v) < 64 ? quietRun + 1 : 0;
        longestQuiet = std::max(longestQuiet, quietRun);
    }
    EXPECT_GT(peak, 4000);
    EXPECT_LT(peak, 16500);
    // 1200 samples at 8 kHz are 150 ms.
    EXPECT_GE(longestQuiet, 1200u) << "a pause of 150 ms or more between words";
}

TEST(VbxSimMedia, FskCallerIdMessages)
{
    Session s;
    // The helper waits up to 10 s for the first part, then 300 ms for more. It concatenates the
    // FSK bytes of every part and counts the parts, so split messages can be checked whole.
    auto fskBytesOf = [&](const std::string &command) {
        EXPECT_TRUE(s.sim.send(command));
        std::vector<uint8_t> bytes;
        int parts = 0;
        // The first part, then whatever else comes soon after it.
        std::vector<Message> received = s.pc.messagesUntil(1);
        for (const Message &m : s.pc.messages(300)) {
            received.push_back(m);
        }
        for (const Message &m : received) {
            EXPECT_EQ(message::kFskCallerIdBytes, m.type);
            auto b = fskBytes(m);
            bytes.insert(bytes.end(), b.begin(), b.end());
            ++parts;
        }
        return std::make_pair(bytes, parts);
    };
    auto sum = [](const std::vector<uint8_t> &b) {
        // The checksum byte makes a valid message's bytes add up to zero modulo 256. The badsum
        // case below expects the total to be off by exactly one.
        return std::accumulate(b.begin(), b.end(), 0u) % 256;
    };

    auto [single, parts] = fskBytesOf("1:0 fsk 5551");
    EXPECT_EQ(1, parts);
    ASSERT_EQ(15u, single.size()); // type, length 12, 8 date-time bytes, 4 digits, checksum
    EXPECT_EQ(0x04, single[0]);
    EXPECT_EQ(12, single[1]);
    // The digits follow the type byte, the length byte and 8 date-time bytes, so they start at
    // offset 10.
    EXPECT_EQ("5551", std::string(single.begin() + 10, single.begin() + 14));
    EXPECT_EQ(0u, sum(single));

    auto [split, splitParts] = fskBytesOf("1:0 fsk 5551 split");
    EXPECT_EQ(2, splitParts);
    EXPECT_EQ(15u, split.size());
    EXPECT_EQ(0u, sum(split));

    auto [bad, badParts] = fskBytesOf("1:0 fsk 5551 badsum");
    EXPECT_EQ(1u, sum(bad));

    auto [mdmf, mdmfParts] = fskBytesOf("1:0 fsk 13800138000 mdmf");
    EXPECT_EQ(0x80, mdmf[0]);
    // The length byte counts only the body. Adding the type, the length byte and the checksum
    // gives the total size, which is the body plus 3.
    EXPECT_EQ(mdmf.size(), mdmf[1] + 3u);
    EXPECT_EQ(0u, sum(mdmf));
    const std::string body(mdmf.begin() + 2, mdmf.end() - 1);
    // 0x0b is 11, the length of the number that follows it in the body.
    EXPECT_NE(std::string::npos, body.find(std::string("\x02\x0b") + "13800138000"));

    auto [none, noneParts] = fskBytesOf("1:0 fsk 5551 nonumber");
    EXPECT_EQ(0x80, none[0]);
    EXPECT_EQ(0u, sum(none));
    // With nonumber, the message still has a valid checksum, but the digits appear nowhere in it.
    EXPECT_EQ(std::string::npos, std::string(none.begin(), none.end()).find("5551"));
}

TEST(VbxSimMedia, DtmfCallerNumberAndEveryLineOfEveryBox)
{
    Session s({"--boxes", "2"});
    ASSERT_TRUE(s.sim.send("1:4 dtmfcid 000123"));
    std::string digits;
    // Each digit arrives as its own message, with the character code in param.
    for (const Message &m : s.pc.messagesUntil(6)) {
        EXPECT_EQ(message::kDtmfDigit, m.type);
        EXPECT_EQ(4, m.line);
        digits += static_cast<char>(m.param);
    }
    EXPECT_EQ("000123", digits);

    ASSERT_TRUE(s.sim.send("*:* offhook")); // box 2 has no client: only box 1 reports
    // The wildcard covers every line of both boxes. Only box 1 has a logged-in client, and it
    // reports eight messages, one for each of its lines. The next 300 ms must then bring nothing
    // more.
    EXPECT_EQ(8u, s.pc.messagesUntil(8).size());
    EXPECT_TRUE(s.pc.messages(300).empty());
}
