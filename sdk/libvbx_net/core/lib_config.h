// libvbx.ini: the device library's configuration, read once by vbx_init.
// Sections General, LogInfo, Network (ConnMode, Count, IP%d, Port%d,
// Board%dChanCount, User%d, Password%d, Serial%d), LocalIP, WebMon, DTMFCID and
// VOX. Out-of-range values are clamped or replaced without an error; texts are
// cut to their field. numberChannels() then gives each board its first channel
// (board after board) and caps the total at 240.
#pragma once

#include <string>
#include <vector>

namespace ls {
class IniFile;
}

namespace vbx {

constexpr int kMaxBoards = 100;
constexpr int kMaxChannelsPerBoard = 8;
constexpr int kMaxChannels = 240;

struct BoardConfig {
    std::string host; // IP%d: dotted address or host name
    int port = 6000;
    int chanCount = 8;
    std::string user = "quorv";
    std::string password = "quorv";
    std::string serial;
    int firstChannel = 0;
};

struct LibConfig {
    int heartTimeoutMs = 5000;
    int logLevel = 0;
    bool evtLogEnable = false;
    int connMode = 1;
    std::vector<BoardConfig> boards; // Count entries
    std::string localIp;
    int localPort = 8001;
    std::string webMonIp;
    int webMonPort = 8501;
    bool dtmfCidEnable = true;
    int dtmfCidMinLen = 3;
    int dtmfCidTimeoutMs = 400;
    int voxOnLevelDb = -35;
    int voxOffLevelDb = -45;
    int voxRunOnMs = 2000;
    int totalChannels = 0; // set by numberChannels
};

LibConfig readConfig(const ls::IniFile &ini);
// Applies the per-board cap of 8, assigns first channels, caps the total at 240.
void numberChannels(LibConfig &config);

// True for a text of digits and dots only, shorter than 16 characters.
bool isDottedAddress(const std::string &host);

} // namespace vbx
