// vbxtool's "record" and "monitor" commands: record lines of the boxes named
// in a libvbx.ini to files in a chosen codec, or listen in on one line, until
// Ctrl-C or a duration. Both print clear errors and return the exit code.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vbxtool {

struct RecordOptions {
    std::string config;       // libvbx.ini; empty = the library's default
    std::string folder = "."; // where the files go
    int mode = 1;             // codec and flags of the record calls
    bool raw = false;         // headerless files
    float gainDb = 0.0f;
    double seconds = 0; // 0 = until Ctrl-C
    std::vector<int> channels;
};

struct MonitorOptions {
    std::string config;
    double seconds = 0;
    int channel = -1;
};

extern const char kRecordUsage[];
extern const char kMonitorUsage[];

// Parses the words after "record" / "monitor"; nothing and a message on error.
std::optional<RecordOptions> parseRecordOptions(const std::vector<std::string> &args,
                                                std::string &error);
std::optional<MonitorOptions> parseMonitorOptions(const std::vector<std::string> &args,
                                                  std::string &error);

// Run the commands with the words after the command's name.
int runRecordCommand(const std::vector<std::string> &args);
int runMonitorCommand(const std::vector<std::string> &args);

} // namespace vbxtool
