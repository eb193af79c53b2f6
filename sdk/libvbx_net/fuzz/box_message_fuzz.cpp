// Feeds arbitrary datagrams to the box-message handling of a library with two
// boards (4 and 8 lines), as a board's own socket and as the shared socket.
// The first byte chooses the path; the rest is the datagram.
#include "ini_file.h"
#include "lib_state.h"
#include "net/command_queue.h"
#include "net/conn_requests.h"
#include "net/message_handler.h"
#include "net/supervisor.h"
#include "vbx_net.h"

#include <cstddef>
#include <cstdint>

namespace {

void setUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    ls::IniFile ini;
    ini.loadFromBytes("[Network]\nCount=2\nIP1=127.0.0.1\nPort1=7000\nBoard1ChanCount=4\n"
                      "Serial1=BOX-A\nIP2=127.0.0.1\nPort2=7001\nSerial2=BOX-B\n");
    vbx::LibConfig config = vbx::readConfig(ini);
    vbx::numberChannels(config);
    vbx::installConfig(config);
    vbx::lib().events.create();
    vbx::createCommandRings();
    vbx::createConnRequestStore();
    vbx::lib().initialised.store(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUpOnce();
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    vbx::Library &l = vbx::lib();
    l.config.connMode = (selector & 0x80) ? 2 : 1;
    for (int b = 0; b < 2; ++b)
        l.boards[b].state.store(1 + (selector >> 2) % 9);
    const uint32_t now = 1000u * selector;
    if (selector & 1)
        vbx::handleSharedDatagram(data + 1, size - 1, "127.0.0.1", 7000 + ((selector >> 1) & 1),
                                  now);
    else
        vbx::handleBoardDatagram((selector >> 1) & 1, data + 1, size - 1, now);
    vbx::supervisorPass(now + 100);

    VBX_EVENT event;
    char text[64];
    while (vbx_get_event_async(&event) == 0)
        vbx_translate_event(&event, text);
    char record[VBX_CONNREQ_RECORD_SIZE];
    while (vbx_get_connreqinfo(record) == 0) {
    }
    uint8_t command[vbx::wire::kCommandSize];
    for (int b = 0; b < 2; ++b) {
        while (vbx::takeCommand(b, command)) {
        }
    }
    return 0;
}
