// Makes a recording's WAV header describe the audio the file really holds: after
// a crash the header may still say "no data" (or less than was written). The
// RIFF and data sizes (and a fact chunk's sample count) are set from the file's
// length, cut to whole blocks of the format; odd data gets its RIFF pad byte.
#pragma once

#include <QString>

#include <optional>

namespace ls {

struct WavRepairResult {
    double seconds = 0; // audio in the file
    bool changed = false;
};

// Nothing when the file is missing or is not a WAV file with "fmt " and "data".
std::optional<WavRepairResult> repairWavHeader(const QString &path);

} // namespace ls
