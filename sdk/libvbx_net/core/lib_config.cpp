/*
 * Reads the device library's settings from an INI file into a LibConfig. Each value takes its
 * default when the key is missing and is then clamped, replaced or trimmed. numberChannels is
 * applied afterwards to lay the boards out one after another in a single channel numbering.
 */
#include "lib_config.h"

#include "ini_file.h"
#include "lib_log.h"

#include <algorithm>

namespace vbx {
namespace {

std::string readText(const ls::IniFile &ini, const char *section, const std::string &key,
                     const char *fallback, size_t maxChars)
{
    // A text longer than maxChars is cut rather than rejected. For example, a 120-character IP1
    // keeps its first 98 characters.
    std::string value = ini.readString(section, key, fallback);
    if (value.size() > maxChars)
        value.resize(maxChars);
    return value;
}

int readInt(const ls::IniFile &ini, const char *section, const std::string &key, int fallback)
{
    return ini.readProfileInt(section, key, fallback);
}

bool isYes(const std::string &text)
{
    return ls::equalsNoCase(text, "yes");
}

int acceptedOr(int value, int low, int high, int replacement)
{
    return value >= low && value <= high ? value : replacement;
}

} // namespace

LibConfig readConfig(const ls::IniFile &ini)
{
    LibConfig config;
    config.heartTimeoutMs =
        std::clamp(readInt(ini, "General", "HeartTimeoutMs", 5000), 5000, 30000);
    config.logLevel = logLevelFromWord(readText(ini, "LogInfo", "LogLevel", "none", 49));
    config.evtLogEnable = isYes(readText(ini, "LogInfo", "EvtLogEnable", "no", 49));

    config.connMode = readInt(ini, "Network", "ConnMode", 1);
    // A negative Count gives no boards, and anything above 100 gives 100.
    const int count = std::clamp(readInt(ini, "Network", "Count", 0), 0, kMaxBoards);
    config.boards.resize(count);
    for (int i = 0; i < count; ++i) {
        // Keys are numbered from 1, so boards[0] reads IP1, Port1 and Board1ChanCount.
        const std::string n = std::to_string(i + 1);
        BoardConfig &board = config.boards[i];
        board.host = readText(ini, "Network", "IP" + n, "", 98);
        board.port = readInt(ini, "Network", "Port" + n, 6000);
        board.chanCount = readInt(ini, "Network", "Board" + n + "ChanCount", 8);
        board.user = readText(ini, "Network", "User" + n, "quorv", 28);
        board.password = readText(ini, "Network", "Password" + n, "quorv", 18);
        board.serial = readText(ini, "Network", "Serial" + n, "", 28);
    }

    config.localIp = readText(ini, "LocalIP", "IP", "", 19);
    config.localPort = readInt(ini, "LocalIP", "Port", 8001);
    config.webMonIp = readText(ini, "WebMon", "IP", "", 19);
    config.webMonPort = readInt(ini, "WebMon", "Port", 8501);
    config.dtmfCidEnable = isYes(readText(ini, "DTMFCID", "Enable", "yes", 49));
    // A MinLen of 0 or below becomes 1.
    config.dtmfCidMinLen = std::max(1, readInt(ini, "DTMFCID", "MinLen", 3));
    config.dtmfCidTimeoutMs = readInt(ini, "DTMFCID", "Timeout", 400);
    // A value out of range is replaced by a fixed fallback, not by the key's default. For example,
    // OnLevel 0 gives -40, not -35, and RunOn 10 gives 2000.
    config.voxOnLevelDb = acceptedOr(readInt(ini, "VOX", "OnLevel", -35), -100, -2, -40);
    config.voxOffLevelDb = acceptedOr(readInt(ini, "VOX", "OffLevel", -45), -100, -2, -50);
    config.voxRunOnMs = acceptedOr(readInt(ini, "VOX", "RunOn", 2000), 50, 30000, 2000);
    return config;
}

// Counts above 8 or below 0 become 8. For example, counts 8, 12 and 4 become 8, 8 and 4, with
// first channels 0, 8 and 16, for a total of 20.
void numberChannels(LibConfig &config)
{
    int total = 0;
    for (BoardConfig &board : config.boards) {
        if (board.chanCount > kMaxChannelsPerBoard || board.chanCount < 0)
            board.chanCount = kMaxChannelsPerBoard;
        board.firstChannel = total;
        total += board.chanCount;
    }
    // Only the total is capped at 240; firstChannel values are left as they were added up.
    config.totalChannels = std::min(total, kMaxChannels);
}

bool isDottedAddress(const std::string &host)
{
    return !host.empty() && host.size() < 16 &&
           host.find_first_not_of("0123456789.") == std::string::npos;
}

} // namespace vbx
