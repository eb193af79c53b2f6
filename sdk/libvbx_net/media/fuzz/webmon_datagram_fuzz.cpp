// Web client datagrams come from the network: feed the link's handler any
// bytes from a few senders, with tables of any size filled in between.
#include "vbx_net.h"
#include "webmon.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    vbx_set_webmon_colcount(data[0] % 20);
    vbx_set_webmon_usercount(data[1] % 120);
    vbx_set_webmon_colinfo(-1, data[0] % 15, std::string(data[1] % 40, 't').c_str());
    size_t offset = 2;
    while (offset < size) {
        // One byte picks the sender and the length; at most 48 bytes are read.
        const uint8_t control = data[offset++];
        const size_t length =
            std::min<size_t>({size - offset, static_cast<size_t>(control % 64), 48});
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + (control >> 6));
        from.sin_port = htons(static_cast<uint16_t>(9000 + (control >> 6)));
        vbx::media::webmonHandleDatagram(data + offset, length, from);
        offset += length;
    }
    VBX_WEBMON_USERLOG record;
    while (vbx_get_webmon_userlog(&record) == 0) {
    }
    return 0;
}
