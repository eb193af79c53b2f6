// vbxtool's "boards" and "events" commands: what the device library knows of the
// boxes named in a libvbx.ini, and every event it reports, live.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vbxtool {

struct LiveOptions {
    std::string config; // libvbx.ini; empty = the one beside the library
    double seconds = 0; // events: 0 = until Ctrl-C; boards: how long to wait for logins
};

extern const char kBoardsUsage[];
extern const char kEventsUsage[];

// Parses the words after "boards" / "events"; nothing and a message on error.
std::optional<LiveOptions> parseLiveOptions(const std::vector<std::string> &args,
                                            double defaultSeconds, std::string &error);

int runBoardsCommand(const std::vector<std::string> &args);
int runEventsCommand(const std::vector<std::string> &args);

// One event as printed by "events": "hh:mm:ss.mmm  TEXT  (code C, channel N, P1, P2)".
std::string formatEvent(int code, int channel, int param1, int param2, const std::string &text,
                        const std::string &timeStamp);

} // namespace vbxtool
