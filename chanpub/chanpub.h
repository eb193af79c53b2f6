/*
 * libchanpub: the channel-state server for desktop clients.
 *
 * Desktop programs on agents' PCs attach to one recording channel each over UDP
 * (276-byte datagrams), log in with the channel's access code, keep the attachment
 * alive with heartbeats, receive the channel's state about every 600 ms and may
 * send short commands. The library hands logins, logouts and commands to its host
 * through two polled queues (events and messages); it never calls back.
 *
 * Every function returns 0 for success and a negative value for failure: -1 for a
 * channel index outside the channel count, an empty queue or a call before
 * chanpub_init, -2 for a null pointer. All integers are 32-bit signed.
 *
 * Threads: one host thread calls the functions; the library runs a receiver and a
 * sender thread while the UDP server is started.
 */
#ifndef CHANPUB_CHANPUB_H
#define CHANPUB_CHANPUB_H

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define CHANPUB_API __attribute__((visibility("default")))
#else
#define CHANPUB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CHANPUB_MAX_CHANNELS = 200,
    CHANPUB_ADDR_SIZE = 20,    /* client address text, NUL-terminated */
    CHANPUB_CODE_MAX_LEN = 31, /* access code characters kept */
    CHANPUB_PAYLOAD_SIZE = 256
};

/* Event types (chanpub_event.type); -1 when the queue was empty. */
enum {
    CHANPUB_EV_LOGIN = 1,  /* param 0 */
    CHANPUB_EV_LOGOUT = 2, /* param 1: client logged out, -1: heartbeat timed out */
    CHANPUB_EV_MSG = 3     /* param 1: a message waits in the message queue */
};

/* 16 bytes. */
typedef struct chanpub_event {
    int32_t type;
    int32_t channel;
    int32_t param;
    int32_t reserved;
} chanpub_event;

/* 264 bytes: the command payload byte for byte, and the len field of the request. */
typedef struct chanpub_msg {
    int32_t channel;
    uint8_t data[CHANPUB_PAYLOAD_SIZE];
    int32_t len;
} chanpub_msg;

/* Command payload layout (read by the host, passed through by the library). */
enum {
    CHANPUB_CMD_START_REC = 1,
    CHANPUB_CMD_DETAILS = 2,
    CHANPUB_CMD_DETAILS_STOP = 3,
    CHANPUB_CMD_STOP_REC = 4
};
enum {
    CHANPUB_CMD_OFF_TYPE = 0,
    CHANPUB_CMD_OFF_CALLER_FLAG = 10,
    CHANPUB_CMD_OFF_CALLER = 11,
    CHANPUB_CMD_CALLER_SIZE = 39,
    CHANPUB_CMD_OFF_CALLEE_FLAG = 50,
    CHANPUB_CMD_OFF_CALLEE = 51,
    CHANPUB_CMD_CALLEE_SIZE = 39,
    CHANPUB_CMD_OFF_COMMENT_FLAG = 90,
    CHANPUB_CMD_OFF_COMMENT = 91,
    CHANPUB_CMD_COMMENT_SIZE = 165
};

/* Creates the queues and clears the client table. A second call returns 0.
 * -1 when the state cannot be allocated. */
CHANPUB_API int32_t chanpub_init(int32_t reserved);

/* Stops the server if started (waiting for its threads), frees everything.
 * -1 when not initialised. */
CHANPUB_API int32_t chanpub_release(void);

/* Binds a UDP socket to address (dotted IPv4; NULL or "" binds every interface)
 * and port, starts the receiver and sender threads. -1 when not initialised,
 * already started, or the socket cannot be created or bound. */
CHANPUB_API int32_t chanpub_startudpserver(const char *address, int32_t port);

/* Stops the threads and closes the socket. wait 0: at most 100 ms per thread;
 * otherwise until they have finished. Client entries are kept. */
CHANPUB_API int32_t chanpub_stopudpserver(int32_t wait);

/* Channel count, clamped to 0..CHANPUB_MAX_CHANNELS. */
CHANPUB_API int32_t chanpub_set_chancount(int32_t count, int32_t reserved);

/* Stores the channel's access code (at most 31 characters kept). An attached
 * client whose code changed gets an access-code-changed notice and stays
 * attached. A channel whose code is empty takes any client that offers an empty
 * code, so hosts should give every line a code. -1 bad channel, -2 null code. */
CHANPUB_API int32_t chanpub_set_authcode(int32_t channel, const char *code);

/* Takes the oldest event; never waits. Empty queue: ev->type = -1, returns -1.
 * -2 for a null pointer. */
CHANPUB_API int32_t chanpub_get_event_async(chanpub_event *ev);

/* Takes the oldest message. -1 for a null pointer or an empty queue. */
CHANPUB_API int32_t chanpub_get_msg_data(chanpub_msg *msg);

/* The two state values the status broadcast sends (their low bytes). */
CHANPUB_API int32_t chanpub_set_chanst(int32_t channel, int32_t state1, int32_t state2);

/* Copies the attached client's address (CHANPUB_ADDR_SIZE bytes, zero-padded;
 * empty when none) into address and its port (0 when none) into *port.
 * -1 bad channel, -2 null buffer or port. */
CHANPUB_API int32_t chanpub_get_ch_cltinfo(int32_t channel, char *address, int32_t *port,
                                           int32_t reserved1, int32_t reserved2);

#ifdef __cplusplus
}
#endif

#endif /* CHANPUB_CHANPUB_H */
