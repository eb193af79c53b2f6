// Feeds arbitrary bytes to the INI parser, reads keys back, writes one and
// re-parses the result: the text after a write must parse to the written value.
#include "ini_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ls::IniFile ini;
    ini.loadFromBytes(std::string_view(reinterpret_cast<const char *>(data), size));
    for (const auto &section : ini.sections()) {
        for (const auto &key : ini.keys(section)) {
            ini.readString(section, key, "");
            ini.readInt(section, key, 0);
            ini.readProfileInt(section, key, 0);
        }
    }
    ini.setValue("Fuzz", "Key", "value");
    ls::IniFile again;
    again.loadFromBytes(ini.text());
    if (again.readString("Fuzz", "Key", "") != "value")
        std::abort();
    return 0;
}
