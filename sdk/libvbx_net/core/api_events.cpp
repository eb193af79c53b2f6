// The event calls: taking, queuing and translating events.
#include "event_text.h"
#include "lib_state.h"
#include "vbx_net.h"

using namespace vbx;

extern "C" {

int vbx_get_event_async(VBX_EVENT *event)
{
    if (!event)
        return -1;
    return lib().events.read(event) ? 0 : -1;
}

int vbx_put_event(const VBX_EVENT *event)
{
    if (!event || !lib().initialised.load() || !openedChannel(event->channel))
        return -1;
    // A dropped event is reported: the caller must not believe it was queued.
    return lib().events.write(*event) ? 0 : -3;
}

int vbx_translate_event(const VBX_EVENT *event, char *out)
{
    if (!event || !out)
        return -1;
    return translateEvent(*event, out, 64);
}

} // extern "C"
