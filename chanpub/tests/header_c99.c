/* The public header as a C99 program sees it, linked against the shared library. */
#include "chanpub.h"

#include <stdio.h>

/* An array of size -1 stops the build, so these typedefs compile only if a C compiler lays the
   structs out at 16 and 264 bytes. */
typedef char event_is_16_bytes[sizeof(chanpub_event) == 16 ? 1 : -1];
typedef char message_is_264_bytes[sizeof(chanpub_msg) == 264 ? 1 : -1];

int main(void)
{
    chanpub_event ev;
    char address[CHANPUB_ADDR_SIZE];
    int32_t port = -1;

    if (chanpub_init(0) != 0 || chanpub_set_chancount(2, 1) != 0 ||
        chanpub_set_authcode(1, "1234") != 0) {
        fputs("set-up failed\n", stderr);
        return 1;
    }
    if (chanpub_get_event_async(&ev) != -1 || ev.type != -1) {
        fputs("empty event queue not reported\n", stderr);
        return 1;
    }
    if (chanpub_get_ch_cltinfo(1, address, &port, 0, 0) != 0 || address[0] != '\0' || port != 0) {
        fputs("client info of a free channel wrong\n", stderr);
        return 1;
    }
    return chanpub_release() == 0 ? 0 : 1;
}
