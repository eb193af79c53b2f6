// Plain 8 kHz 16-bit mono WAV files for the player and search tests.
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <functional>

namespace ls::testing {

// A header and `dataBytes` of samples, sample i being `sample(i)`.
inline QByteArray pcmWav8k(int dataBytes, const std::function<qint16(int)> &sample)
{
    QByteArray wav(44 + dataBytes, '\0');
    const auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, wav.data() + at); };
    const auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, wav.data() + at); };
    wav.replace(0, 4, "RIFF");
    put32(4, quint32(wav.size() - 8));
    wav.replace(8, 8, "WAVEfmt ");
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 8000);
    put32(28, 16000);
    put16(32, 2);
    put16(34, 16);
    wav.replace(36, 4, "data");
    put32(40, quint32(dataBytes));
    for (int i = 0; i < dataBytes / 2; ++i)
        qToLittleEndian(sample(i), wav.data() + 44 + 2 * i);
    return wav;
}

} // namespace ls::testing
