// Arbitrary input lines and server datagrams for the client tool's parsers.
#include "client_commands.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    int32_t seq = 1;
    chanpub_client::Command command;
    std::string error;
    chanpub_client::parseCommand(text, seq, command, error);
    chanpub_client::describeReply(data, size);
    return 0;
}
