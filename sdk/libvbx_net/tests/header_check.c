/* The public header compiles as C99 with -pedantic. */
#include "vbx_net.h"

int vbx_header_check_c(void)
{
    VBX_EVENT event = {VBXEV_MONITOR_RING, 0, 0, 0};
    return event.code + (int)sizeof(VBX_EVENT);
}
