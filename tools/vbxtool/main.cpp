// vbxtool: a command-line client of the device library, for installers and
// developers.
#include "live_commands.h"
#include "record_command.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Exit codes used here: 0 when usage was asked for, 2 for usage errors. The record and monitor
// commands also return 2 from their parsers and 1 for failures at run time.
const char kUsage[] = R"(Usage: vbxtool COMMAND [OPTIONS]

Commands:
  boards    list the boxes of a libvbx.ini: address, serial, version, state
  events    print every event of the device library live
  record    record lines to files
  monitor   listen in on a line
  help [COMMAND]   show this text or a command's options

Every command takes --config FILE, the libvbx.ini to use (default: the one
beside the device library). Ctrl-C ends a running command cleanly.
)";

// Returns the usage text of one of the four commands, or nullptr for any other name. Every caller
// falls back to the general kUsage text on nullptr.
const char *commandUsage(const std::string &command)
{
    if (command == "boards") {
        return vbxtool::kBoardsUsage;
    }
    if (command == "events") {
        return vbxtool::kEventsUsage;
    }
    if (command == "record") {
        return vbxtool::kRecordUsage;
    }
    if (command == "monitor") {
        return vbxtool::kMonitorUsage;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        // "help dance" prints the general text rather than failing, so every help request here
        // exits 0.
        const char *usage = args.empty() ? kUsage : commandUsage(args[0]);
        std::fputs(usage != nullptr ? usage : kUsage, stdout);
        return 0;
    }
    // A --help or -h anywhere after the command is honoured before the command runs, even where it
    // would be the value of an option such as --config. For an unknown command it prints the
    // general text and exits 2.
    for (const std::string &arg : args) {
        if (arg == "--help" || arg == "-h") {
            const char *usage = commandUsage(command);
            std::fputs(usage != nullptr ? usage : kUsage, stdout);
            return usage != nullptr ? 0 : 2;
        }
    }
    if (command == "boards") {
        return vbxtool::runBoardsCommand(args);
    }
    if (command == "events") {
        return vbxtool::runEventsCommand(args);
    }
    if (command == "record") {
        return vbxtool::runRecordCommand(args);
    }
    if (command == "monitor") {
        return vbxtool::runMonitorCommand(args);
    }
    std::fprintf(stderr, "vbxtool: unknown command '%s'\n\n%s", command.c_str(), kUsage);
    return 2;
}
