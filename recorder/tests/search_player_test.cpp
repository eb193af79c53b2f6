// The player against recordings in each WAV format the recorder writes, made
// here with libsndfile as an independent writer, on the silent clock.
#include "search/playback_stream.h"
#include "search/recording_decoder.h"
#include "search/recording_player.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace ls;

// Registers the state enum with the meta-type system so the stateChanged arguments that QSignalSpy
// captures can be read back with value<State>() in seekPauseResumeAndStop.
Q_DECLARE_METATYPE(ls::RecordingPlayer::State)

namespace {

// Sample rate of every tone written here and the divisor in dominantFrequency; at 8000 Hz a 1000
// Hz tone repeats every 8 samples.
constexpr int kRate = 8000;
// How far the player may run ahead of the time that passed: its pump reads
// ahead, and the speed changer buffers.
constexpr int64_t kPumpSlackMs = 150;

// A tone at `hz` of `seconds`, written in `format` (SF_FORMAT_WAV | codec).
QString writeTone(const QString &folder, const QString &name, int format, double seconds, double hz)
{
    const QString path = folder + QLatin1Char('/') + name;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // An empty path tells the caller that libsndfile could not create the file, and nothing is
    // written.
    if (file == nullptr)
        return {};
    // Seconds become whole frames by truncation: 1.0 s gives 8000, 1.5 s gives 12000 and 4.0 s
    // gives 32000.
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<short> samples(frames);
    // Amplitude 12000 keeps every sample well inside the 16-bit range, so the codecs never have to
    // clip the tone.
    for (size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<short>(
            12000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    // All frames go in one call as 16-bit samples, and libsndfile converts them to the codec named
    // in `format`; sf_close finishes the file.
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return path;
}

// Frequency from the rising zero crossings of the middle half of the samples.
double dominantFrequency(const std::vector<int16_t> &samples)
{
    // Only the samples from one quarter to three quarters of the way through are counted, so 8000
    // samples give the range 2000 to 6000.
    const size_t from = samples.size() / 4;
    const size_t to = samples.size() * 3 / 4;
    int crossings = 0;
    size_t first = 0;
    size_t last = 0;
    for (size_t i = from + 1; i < to; ++i) {
        // A rising crossing is a negative sample followed by a non-negative one; the first and the
        // last crossing mark the span that is measured.
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    // Fewer than two crossings, as in silence, give 0, which fails every ±20 Hz check that uses
    // this result.
    if (crossings < 2)
        return 0;
    // n crossings enclose n-1 periods over last-first samples; at 1000 Hz crossings are 8 samples
    // apart, so 500 crossings span 3992 samples and 499 * 8000 / 3992 = 1000.
    return (crossings - 1) * static_cast<double>(kRate) / static_cast<double>(last - first);
}

// Drains the stream through read() in 700-frame blocks until read returns zero or a negative
// count, and returns every frame in order, so the result reflects any rate set on the stream.
std::vector<int16_t> playOut(PlaybackStream &stream)
{
    std::vector<int16_t> all;
    std::vector<int16_t> block(700);
    for (;;) {
        const int64_t got = stream.read(block.data(), static_cast<int64_t>(block.size()));
        if (got <= 0)
            break;
        // Only the first `got` frames of the block are valid when the last read comes up short.
        all.insert(all.end(), block.begin(), block.begin() + got);
    }
    return all;
}

} // namespace

class SearchPlayerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // One row per codec; each value joins the WAV container flag with a codec flag, in the form
    // writeTone takes.
    void playsEveryRecordedFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("16-bit PCM") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        QTest::newRow("A-law") << int(SF_FORMAT_WAV | SF_FORMAT_ALAW);
        QTest::newRow("mu-law") << int(SF_FORMAT_WAV | SF_FORMAT_ULAW);
        QTest::newRow("MS ADPCM") << int(SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM);
        QTest::newRow("GSM 06.10") << int(SF_FORMAT_WAV | SF_FORMAT_GSM610);
    }
    void playsEveryRecordedFormat()
    {
        QFETCH(int, format);
        // The file is named after the numeric format, so each row writes its own file.
        const QString path = writeTone(
            dir_.path(), QString::number(format) + QStringLiteral(".wav"), format, 1.0, 1000);
        QVERIFY(!path.isEmpty());

        PlaybackStream stream;
        QVERIFY2(stream.open(path), qPrintable(stream.errorText()));
        // The GSM writer pads its last block of 320 samples (40 ms).
        QVERIFY2(stream.durationMs() >= 1000 && stream.durationMs() <= 1040,
                 qPrintable(QString::number(stream.durationMs())));
        // The decoded count must equal frameCount, so the duration and what read() delivers agree,
        // and the tone must come back within 20 Hz of 1000.
        const std::vector<int16_t> decoded = playOut(stream);
        QCOMPARE(static_cast<int64_t>(decoded.size()), stream.frameCount());
        QVERIFY(std::abs(dominantFrequency(decoded) - 1000) < 20);

        // The player runs on Output::Silent, so its position has to follow elapsed time, which the
        // checks below bound from both sides.
        RecordingPlayer player(RecordingPlayer::Output::Silent);
        // The spy is attached before play so that the single mediaEnded emission is caught.
        QSignalSpy ended(&player, &RecordingPlayer::mediaEnded);
        QVERIFY(player.load(path));
        QCOMPARE(player.durationMs(), stream.durationMs());
        QElapsedTimer clock;
        clock.start();
        player.play();
        QCOMPARE(player.state(), RecordingPlayer::State::Playing);
        // It moves, never ahead of the time that passed (a loaded machine only
        // makes it lag), and ends no sooner than the recording lasts.
        QTRY_VERIFY(player.positionMs() > 0);
        const int64_t midway = player.positionMs();
        // The position may lead the clock only by the slack: at 200 ms elapsed a reading of 300
        // passes and 400 fails.
        QVERIFY2(midway <= clock.elapsed() + kPumpSlackMs, qPrintable(QString::number(midway)));
        // Five seconds gives a loaded machine room to lag well past the one-second recording.
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
        QCOMPARE(player.state(), RecordingPlayer::State::Stopped);
        // The player may finish at most 50 ms before the recording's one second has passed.
        QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
    }

    void speedScalesDurationAndKeepsPitch_data()
    {
        QTest::addColumn<double>("rate");
        // Rates below and above 1 check both stretching and compressing.
        QTest::newRow("0.5") << 0.5;
        QTest::newRow("0.7") << 0.7;
        QTest::newRow("1.3") << 1.3;
        QTest::newRow("1.5") << 1.5;
    }
    void speedScalesDurationAndKeepsPitch()
    {
        QFETCH(double, rate);
        // Every row rewrites the same GSM file, four seconds long.
        const QString path = writeTone(dir_.path(), QStringLiteral("speed.wav"),
                                       SF_FORMAT_WAV | SF_FORMAT_GSM610, 4.0, 1000);
        PlaybackStream stream;
        QVERIFY(stream.open(path));
        stream.setRate(rate);
        const std::vector<int16_t> out = playOut(stream);
        // Output length is source frames divided by the rate: 32000 frames at 0.5 give about
        // 64000, at 1.5 about 21333, with 3% leeway.
        const double expected = static_cast<double>(stream.frameCount()) / rate;
        QVERIFY2(
            std::abs(static_cast<double>(out.size()) - expected) < expected * 0.03,
            qPrintable(QStringLiteral("%1 frames, %2 expected").arg(out.size()).arg(expected)));
        // The pitch must stay at 1000 Hz, so the speed changer alters length without shifting
        // frequency.
        const double hz = dominantFrequency(out);
        QVERIFY2(std::abs(hz - 1000) < 20, qPrintable(QString::number(hz)));
        // After draining, the position is counted in source frames, so it reaches frameCount
        // whatever the rate.
        QCOMPARE(stream.positionFrame(), stream.frameCount());
    }

    void silentClockFollowsTheSpeed()
    {
        // 16-bit PCM carries no codec padding, so the file holds exactly 12000 frames.
        const QString path = writeTone(dir_.path(), QStringLiteral("fast.wav"),
                                       SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.5, 500);
        RecordingPlayer player(RecordingPlayer::Output::Silent);
        QVERIFY(player.load(path));
        player.setRate(1.5);
        QSignalSpy ended(&player, &RecordingPlayer::mediaEnded);
        QElapsedTimer clock;
        clock.start();
        player.play();
        // At 1.5 times, 1.5 s of audio should end after about 1000 ms; the window 900 to 1450 ms
        // leaves out normal speed.
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
        // 1.5 s at 1.5 times: a second, and well before the 1.5 s of normal speed.
        QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 1450,
                 qPrintable(QString::number(clock.elapsed())));
    }

    void seekPauseResumeAndStop()
    {
        const QString path = writeTone(dir_.path(), QStringLiteral("seek.wav"),
                                       SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 6.0, 700);
        RecordingPlayer player(RecordingPlayer::Output::Silent);
        // The spy exists before load, so any state change from load, seek or setRate would appear
        // in the list checked at the end.
        QSignalSpy states(&player, &RecordingPlayer::stateChanged);
        QVERIFY(player.load(path));

        // A seek while stopped moves the position at once, before any playback.
        player.seekMs(2500);
        QCOMPARE(player.positionMs(), 2500);
        QElapsedTimer clock;
        clock.start();
        player.play();
        // Waits until playback has advanced at least 150 ms past the seek point.
        QTRY_VERIFY(player.positionMs() >= 2650);
        player.pause();
        QCOMPARE(player.state(), RecordingPlayer::State::Paused);
        const int64_t paused = player.positionMs();
        // Paused position is bounded by the seek point plus the elapsed time plus the slack.
        QVERIFY2(paused <= 2500 + clock.elapsed() + kPumpSlackMs,
                 qPrintable(QString::number(paused)));
        // Paused, the position stays put (watched for 200 ms).
        QTest::qWait(200);
        QCOMPARE(player.positionMs(), paused);

        // Seeking beyond either end stops at it.
        player.seekMs(-100);
        // Seeks are clamped: -100 goes to 0 and 60000 to the 6000 ms duration.
        QCOMPARE(player.positionMs(), 0);
        player.seekMs(60000);
        QCOMPARE(player.positionMs(), 6000);

        player.seekMs(4000);
        // Play after a seek resumes from 4000 ms and moves the state from Paused back to Playing.
        player.play();
        QTRY_VERIFY(player.positionMs() >= 4100);
        // The rate changes during playback, so the running position must switch to half speed.
        player.setRate(0.5);
        const int64_t atChange = player.positionMs();
        clock.restart();
        // At half speed the recording moves half as fast as the time.
        QTRY_VERIFY(player.positionMs() > atChange);
        QTest::qWait(200); // the time the advance is measured over
        const int64_t slowAdvance = player.positionMs() - atChange;
        // Over about 200 ms at half speed the advance may be at most half the elapsed time plus
        // the slack, e.g. 220 ms elapsed allows 260.
        QVERIFY2(slowAdvance > 0 && slowAdvance <= clock.elapsed() / 2 + kPumpSlackMs,
                 qPrintable(QString::number(slowAdvance)));

        player.stop();
        QCOMPARE(player.state(), RecordingPlayer::State::Stopped);
        // stop both ends playback and rewinds to 0.
        QCOMPARE(player.positionMs(), 0);
        // Exactly four transitions are expected; seeks and the rate change add none.
        const QList<RecordingPlayer::State> expected{
            RecordingPlayer::State::Playing, RecordingPlayer::State::Paused,
            RecordingPlayer::State::Playing, RecordingPlayer::State::Stopped};
        QCOMPARE(states.count(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(states.at(i).at(0).value<RecordingPlayer::State>(), expected.at(i));
    }

    void unreadableFilesAreRefused()
    {
        QFile junk(dir_.filePath(QStringLiteral("junk.wav")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // The file starts like a WAV file but carries no usable format data.
        junk.write("RIFF\x10\x00\x00\x00WAVEjunkjunk");
        junk.close();
        RecordingPlayer player(RecordingPlayer::Output::Silent);
        // A missing file and a malformed one must fail the same way.
        for (const QString &path :
             {dir_.filePath(QStringLiteral("missing.wav")), junk.fileName()}) {
            QVERIFY(!player.load(path));
            QVERIFY(!player.errorText().isEmpty());
            // After a failed load the duration is 0 and play cannot leave Stopped.
            QCOMPARE(player.durationMs(), 0);
            player.play();
            QCOMPARE(player.state(), RecordingPlayer::State::Stopped);
        }
    }

    void peaksFollowTheLoudness()
    {
        // A second of silence, then a second of tone.
        const QString path = dir_.filePath(QStringLiteral("peaks.wav"));
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_ALAW;
        SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        QVERIFY(file != nullptr);
        // 16000 samples, the first 8000 left at zero for the silent second.
        std::vector<short> samples(2 * kRate, 0);
        // Amplitude 16000 gives the loud half a known peak.
        for (size_t i = kRate; i < samples.size(); ++i)
            samples[i] = static_cast<short>(
                16000 * std::sin(2 * std::numbers::pi * 300 * static_cast<double>(i) / kRate));
        sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);

        // Ten peaks over 16000 samples give 1600 samples, 0.2 s, each; the first five lie in
        // silence and the last five in the tone, whose A-law peaks must stay above 15000.
        const std::vector<int16_t> peaks = recordingPeaks(path, 10);
        QCOMPARE(peaks.size(), size_t(10));
        for (int i = 0; i < 5; ++i)
            QVERIFY(peaks[size_t(i)] < 100);
        for (int i = 5; i < 10; ++i)
            QVERIFY(peaks[size_t(i)] > 15000);
        // A missing file yields an empty vector rather than zero peaks.
        QVERIFY(recordingPeaks(dir_.filePath(QStringLiteral("missing.wav")), 10).empty());
    }

private:
    // Temporary folder for every file written here; it is removed with the test object.
    QTemporaryDir dir_;
};

// A main without a GUI; the event loop still runs for QTRY and the spies.
QTEST_GUILESS_MAIN(SearchPlayerTest)
#include "search_player_test.moc"
