// Figures of another process read from /proc, for the benchmarks that measure a
// child: the recorder, the emulator or a recording process.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace bench {

// User and system CPU seconds the process has used (utime and stime of
// /proc/PID/stat); 0 when it cannot be read.
inline double processCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The fields after the command name, which ends with the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int i = 0; i < 13 && fields >> f; ++i) {
        if (i >= 11) {
            ticks += std::atof(f.c_str()); // utime, stime
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace bench
