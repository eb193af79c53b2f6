/*
 * libvbx_net: the device library of LineScribe.
 *
 * The library logs in to networked recording boxes ("boards", up to 100, each
 * with up to 8 analogue lines) over UDP, keeps them alive with heartbeats and
 * turns what they report into events in one polled queue. Channels are numbered
 * board after board in configuration order, at most 240 in all.
 *
 * Every call returns a 32-bit signed integer: 0 for success, negative values for
 * failures. As a rule -1 means "library not initialised, number out of range or
 * channel not opened" and -2 "a required pointer is null"; each declaration
 * below lists its own results. Text results go into caller buffers of the size
 * given with the call. The library never calls back into its caller.
 *
 * This header is C99 and C++.
 */
#ifndef VBX_NET_H
#define VBX_NET_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VBX_API __attribute__((visibility("default")))
#else
#define VBX_API
#endif

/* One event of the queue: four little-endian 32-bit signed fields, 16 bytes. */
typedef struct VBX_EVENT {
    int code;    /* event code, VBXEV_* */
    int channel; /* channel number; board index for the board events 107-109, 111 */
    int param1;
    int param2;
} VBX_EVENT;

/* Event codes. */
#define VBXEV_TIMEREXP 3
#define VBXEV_VOXON 4
#define VBXEV_VOXOFF 5
#define VBXEV_DTMF 8 /* param1: the digit's character code */
#define VBXEV_DTMF_VERIFY 27
#define VBXEV_CID_VERIFY 28 /* param1: caller-ID kind; param2: slot 0 or 1 */
#define VBXEV_MONITOR_OFFHOOK 50
#define VBXEV_MONITOR_ONHOOK 51
#define VBXEV_MONITOR_RING 52
#define VBXEV_MONITOR_RINGOFF 53
#define VBXEV_MONITOR_OFFLINE 55
#define VBXEV_MONITOR_CID 57 /* param1: VBX_CID_FSK or VBX_CID_DTMF; param2: slot */
#define VBXEV_MONITOR_RINGDISAPPEAR 58
#define VBXEV_ONBOARD_RECORD 85
#define VBXEV_ONBOARD_RECORD_TERMINATE 86
#define VBXEV_PLAYEND 100
#define VBXEV_RECORDEND 101 /* param1: 2 when the maximum length was reached */
#define VBXEV_NETDEV_CONNECTED 107
#define VBXEV_NETDEV_DISCONN 108
#define VBXEV_NETDEV_LOGINFAIL 109 /* param1: cause; param2: 8000 for cause 5 */
#define VBXEV_NETDEV_CONNREQ 110   /* channel 0, param1 -1: see vbx_get_connreqinfo */
#define VBXEV_NETDEV_LOGOUT 111

/* Caller-ID kinds. */
#define VBX_CID_FSK 1
#define VBX_CID_DTMF 2

/* Line states of vbx_get_ch_state. */
#define VBX_LINE_OFFHOOK 1
#define VBX_LINE_ONHOOK 2
#define VBX_LINE_RINGING 3
#define VBX_LINE_OFFLINE 4

/* vbx_init mode of the recorder program (application kind 1). */
#define VBX_INIT_MODE_RECORDER 1001

/* Board parameters (vbx_get_bd_param / vbx_set_bd_param) and the channel parameter. */
#define VBX_BDPARAM_VERSION 9            /* 2 bytes: version byte 1, version byte 2 */
#define VBX_BDPARAM_EMPTY 11             /* text, always empty */
#define VBX_BDPARAM_ADDRESS 14           /* text, 20 bytes: destination address */
#define VBX_BDPARAM_CHANCOUNT 15         /* int: configured channel count */
#define VBX_BDPARAM_OTHER_CLIENT 16      /* text, 30 bytes; cleared by the read */
#define VBX_BDPARAM_OTHER_CLIENT_PORT 17 /* int; cleared by the read */
#define VBX_BDPARAM_APPKIND 1102         /* int, no board check */
#define VBX_BDPARAM_WEBSERVER 1107       /* set: 1 enables the box's web server */
#define VBX_BDPARAM_CHANCMD18 1108       /* set: *value = channel, sends command 18 */
#define VBX_BDPARAM_ENABLE 1109          /* set: 0 logs the board out and keeps it idle */
#define VBX_CHPARAM_STATUS 2101          /* int: status byte of the last heartbeat answer */

/* Size of one vbx_get_connreqinfo record: serial (32), address (32), port (int32). */
#define VBX_CONNREQ_RECORD_SIZE 68

/* ---- Life cycle and information ---- */

/* Path of the configuration file for the next vbx_init (up to 259 characters;
 * empty = libvbx.ini beside the library). The log folder LibLogs is looked for
 * in the same folder. -1 on a null pointer, else 0. */
VBX_API int vbx_set_cfgfile(const char *path);
/* Reads the configuration, starts the network and waits up to 1 s for the first
 * login. 0 on success or when already initialised; -1 the event queue could not
 * be created; -2 no UDP socket could be bound; -3 the configuration yields no
 * channels. After -2 or -3 the library counts as initialised: call vbx_release.
 * mode 1001, 1002, 1005 give application kind 1, 2, 5; any other gives 6. */
VBX_API int vbx_init(int reserved, int mode);
/* Logs out of every connected box, stops every thread and frees everything. 0. */
VBX_API int vbx_release(void);
/* The channel number on success; -1 when not initialised or out of range. */
VBX_API int vbx_open(int channel);
/* 0 (also when not opened); -1 when not initialised or out of range. */
VBX_API int vbx_close(int channel);
/* Configured board count; -1 when not initialised. */
VBX_API int vbx_get_bd_num(void);
/* Total channel count; -1 when not initialised; 0 until vbx_init has finished. */
VBX_API int vbx_get_ch_num(void);
/* 0 and *type = 3 (monitored trunk); -1 on a bad or unopened channel; -2 on null. */
VBX_API int vbx_get_ch_type(int channel, int *type);
/* The channel's index among channels of its type; -1 on a bad or unopened channel. */
VBX_API int vbx_get_ch_index(int channel);
/* Writes an empty text; 0, -1 on a bad or unopened channel or a null buffer. */
VBX_API int vbx_get_errmsg(int channel, char *out);
/* Copies the system error text (300 bytes); -1 on a null buffer. */
VBX_API int vbx_get_system_errmsg(char *out);
/* Writes "vbxboard"; -1 on a null buffer. */
VBX_API int vbx_get_drivername(char *out);
/* format 1: the four bytes 1, 0, 7, 0; otherwise the text "1.0.7". -1 on null. */
VBX_API int vbx_get_sdk_verinfo(int format, char *out);

/* Kept for the shape of the interface; this hardware has no such function.
 * Each returns -1 on a bad or unopened channel, otherwise the fixed result noted. */
VBX_API int vbx_makecall_async(int channel, int a, int b, int c);    /* -1 */
VBX_API int vbx_dial_async(int channel, const char *digits);         /* -1 */
VBX_API int vbx_ring_station_async(int channel, int a, int b);       /* -1 */
VBX_API int vbx_stop_ring_sync(int channel);                         /* -1 */
VBX_API int vbx_gen_station_callerid(int channel, const char *text); /* -1 */
VBX_API int vbx_scroute(int channel, int channel2);                  /* -1 */
VBX_API int vbx_scunroute(int channel);                              /* -1 */
VBX_API int vbx_scroute_voice(int channel);                          /* -1 */
VBX_API int vbx_sethook_async(int channel, int hook);                /* -2 */
VBX_API int vbx_flush_digits(int channel);                           /* 0 */
VBX_API int vbx_allocat_voicedevice(int channel);                    /* 0 */
VBX_API int vbx_free_voicedevice(int channel);                       /* 0 */
VBX_API int vbx_get_calleeid(int channel, char *out);                /* empty text, 0; -2 on null */
/* -2 when the threshold (as 16 bits) is <= 0 or > 50, else -3. */
VBX_API int vbx_set_hookthreshold(int channel, int which, int threshold);
/* -2 when flag is 0, else -3. */
VBX_API int vbx_get_hookthreshold(int channel, int which, int flag);
/* 0 and *voltage = 0; -2 on a null pointer. */
VBX_API int vbx_get_ch_voltage(int channel, short *voltage);

/* ---- Events ---- */

/* Takes the oldest event: 0, or -1 at once when the queue is empty (or null). */
VBX_API int vbx_get_event_async(VBX_EVENT *event);
/* Queues an event of the caller's own. Its channel must be valid and opened.
 * 0 when queued; -1 on a bad or unopened channel or a null pointer;
 * -3 when the queue was full and the event was dropped. */
VBX_API int vbx_put_event(const VBX_EVENT *event);
/* Writes the event's text into out (at least 64 bytes) and returns its length;
 * 0 for codes 104 and 105 (their text is written all the same); -1 on null. */
VBX_API int vbx_translate_event(const VBX_EVENT *event, char *out);

/* ---- Boards, lines and parameters ---- */

/* See VBX_BDPARAM_*. -2 null out; -1 board index not below the board count
 * (except 1102); -3 unknown id; else 0. */
VBX_API int vbx_get_bd_param(int board, int id, void *out);
/* -1 null value (or bad board for 1107 and 1109); -2 unknown id; else 0. */
VBX_API int vbx_set_bd_param(int board, int id, const int *value);
/* id 2101 only, any channel below the channel count (opened or not): 0;
 * -2 bad channel; -3 null out or another id. */
VBX_API int vbx_get_ch_param(int channel, int id, int *out);
/* Serial number from the last login (up to 20 characters; 21 bytes suffice).
 * -1 not initialised or bad board; -2 null buffer. */
VBX_API int vbx_get_bd_sernum(int board, char *out);
/* kind 1 reads version byte 2 ("B.3"), kind 2 version byte 1 ("1.2"); format 1
 * gives three bytes high nibble, low nibble, 0. Callers provide 16 bytes.
 * -1 not initialised or bad board; -2 null buffer; -3 another kind. */
VBX_API int vbx_get_bd_verinfo(int board, int kind, int format, char *out);
/* Takes the oldest connection request of an unknown box (VBX_CONNREQ_RECORD_SIZE
 * bytes). 0, or -1 when none waits or the pointer is null. */
VBX_API int vbx_get_connreqinfo(char *record);
/* Sends a client message (code 100..255, up to 31 bytes; longer is cut) to the
 * channel's line. 0 queued; -1 bad or unopened channel; -2 null data;
 * -3 code out of range or negative length; -4 the board's command ring was full. */
VBX_API int vbx_send_ch_client_msg(int channel, int code, const char *data, int length);
/* kind 1: the verified caller ID; kind 2: the off-hook digits. out: 128 bytes.
 * 0; -1 bad or unopened channel; -2 null buffer or another kind. */
VBX_API int vbx_get_ch_verifyinfo(int channel, int kind, char *out);
/* Caller ID of the current call (slot 0). out: 64 bytes.
 * 0; -1 bad or unopened channel or null buffer. */
VBX_API int vbx_get_callerid(int channel, char *out);
/* As vbx_get_callerid for slot 0 or 1; -2 for another slot. */
VBX_API int vbx_get_callerid2(int channel, char *out, int slot);
/* The line state VBX_LINE_*: 0; -1 bad or unopened channel or null pointer. */
VBX_API int vbx_get_ch_state(int channel, int *state);

/* ---- Recording, monitor, caller ID, timers, web monitor ---- */

/* Recording modes: the codec in bits 0..11, flags above. */
#define VBX_CODEC_PCM16 0             /* 16-bit linear PCM */
#define VBX_CODEC_ALAW 1              /* G.711 A-law */
#define VBX_CODEC_ULAW 2              /* G.711 mu-law */
#define VBX_CODEC_OKI_ADPCM 3         /* OKI ADPCM, raw files only */
#define VBX_CODEC_MS_ADPCM 6          /* Microsoft ADPCM */
#define VBX_CODEC_GSM610 7            /* GSM 06.10 in WAV49 framing */
#define VBX_RECMODE_AGC 0x2000        /* automatic gain control */
#define VBX_RECMODE_ANNOTATION 0x4000 /* "vlog" chunk (WAV, codecs 0..2) */

/* param1 of VBXEV_RECORDEND when the maximum length ended the recording. */
#define VBX_RECEND_MAXLENGTH 2
/* Result of the asynchronous buffer calls when the ring cannot serve the request yet. */
#define VBX_ERR_NOT_READY (-11)

typedef struct VBX_RECORD_PARAMS {
    const char *term_digits; /* "0123456789*#ABCD", under 32 characters; null = none */
    int max_length_ms;       /* 0 = unlimited */
    int prerecord_ms;        /* stored, at most 1000 */
} VBX_RECORD_PARAMS;

typedef struct VBX_PLAY_PARAMS {
    const char *term_digits; /* null leaves the stored digits unchanged */
} VBX_PLAY_PARAMS;

typedef struct VBX_VOX_PARAMS {
    float on_level_db;
    float off_level_db;
    unsigned short run_on_ms;
} VBX_VOX_PARAMS;

/* One record sent by the web client: text (up to 31 characters), flag, value. */
typedef struct VBX_WEBMON_USERLOG {
    char text[32];
    int flag;
    int value;
} VBX_WEBMON_USERLOG;

typedef struct VBX_TIMER VBX_TIMER;

/* ---- Recording to file ----
 * Every call returns -1 on a bad or unopened channel unless noted. */

/* Starts recording the channel's audio stream into a WAV file (mode: codec and
 * flags). 0 when running; -1 null path, already recording, refused mode (codec
 * without a WAV layout, bit 15 set) or the file cannot be created. An existing
 * file is never touched for a refused mode. VBXEV_RECORDEND follows the end.
 * The header describes the data written so far about once a second, so a
 * killed process leaves a playable file; a write error (disk full) ends the
 * recording like a stop, with an error line in the log. */
VBX_API int vbx_record_file_async(int channel, const char *path, int mode);
/* As above in the calling thread: returns 0 once the recording has ended; no event. */
VBX_API int vbx_record_file_sync(int channel, const char *path, int mode);
/* The same for raw files: the encoded blocks without a header. */
VBX_API int vbx_record_voxfile_async(int channel, const char *path, int mode);
VBX_API int vbx_record_voxfile_sync(int channel, const char *path, int mode);
/* Asks the recording to stop; 0. */
VBX_API int vbx_record_terminate(int channel);
/* Stops the recording and returns 0 once its file is closed (at once when idle). */
VBX_API int vbx_record_terminate_sync(int channel);
/* 2 while recording, 0 when idle. */
VBX_API int vbx_record_state(int channel);
/* Stores term digits, maximum length and pre-record length. 0; -2 null params;
 * -3 invalid term digits. */
VBX_API int vbx_record_set(int channel, const VBX_RECORD_PARAMS *params);
/* Gain in dB applied to every recording of the channel. 0; -2 no recording states. */
VBX_API int vbx_record_set_gain(int channel, float gain_db);
/* The last gain set, in dB. 0; -2 null pointer. */
VBX_API int vbx_record_get_gain(int channel, float *gain_db);
/* Starts a recording into caller buffers. 0; -2 no recording states; -3 already recording. */
VBX_API int vbx_record_buf_start(int channel, int mode);
/* Fills buffer with `bytes` encoded bytes, waiting for audio. 0 filled; 1 stopped
 * or at the maximum length; -2 the ring cannot be read or a null buffer. */
VBX_API int vbx_record_buf_sync(int channel, void *buffer, int bytes);
/* As vbx_record_buf_sync without waiting: VBX_ERR_NOT_READY while the ring does not
 * yet hold the audio for the whole request; codecs 6 and 7 give 1. */
VBX_API int vbx_record_buf_async(int channel, void *buffer, int bytes);
/* Ends a buffer recording; 0. */
VBX_API int vbx_record_buf_finish(int channel);

/* ---- Listening in and playback ---- */

/* Plays the channel on the PC's sound device (libvbx.ini [Monitor] SoundDevice,
 * default "default"); moves the monitor from another channel. 0. */
VBX_API int vbx_aud_monitor_async(int channel, int reserved);
/* Ends listening in; 0. */
VBX_API int vbx_aud_monitor_terminate(int reserved);
/* File playback is not supported: -1. */
VBX_API int vbx_play_file_sync(int channel, const char *path, int mode);
VBX_API int vbx_play_file_async(int channel, const char *path, int mode);
VBX_API int vbx_play_voxfile_sync(int channel, const char *path, int mode);
VBX_API int vbx_play_voxfile_async(int channel, const char *path, int mode);
/* The playback calls: -1 bad or unopened channel; -2 no playback states. */
VBX_API int vbx_play_set(int channel, const VBX_PLAY_PARAMS *params); /* -3 invalid digits */
VBX_API int vbx_play_buf_start(int channel, int codec);
VBX_API int vbx_play_buf_sync(int channel, const void *data, int bytes);  /* 0, 1 stopped */
VBX_API int vbx_play_buf_async(int channel, const void *data, int bytes); /* -11 no room */
VBX_API int vbx_play_buf_finish(int channel);
VBX_API int vbx_play_state(int channel); /* 1 while playing */
VBX_API int vbx_play_terminate(int channel);
VBX_API int vbx_play_set_gain(int channel, float gain_db);
VBX_API int vbx_play_get_gain(int channel, float *gain_db);
/* Notes channel as channel2's listening source; -3 while channel2 plays. */
VBX_API int vbx_listen(int channel, int channel2, int reserved);
VBX_API int vbx_unlisten(int channel);

/* ---- Voice activity settings ---- */

/* 0; -1 bad or unopened channel; -2 null pointer. */
VBX_API int vbx_setvox(int channel, const VBX_VOX_PARAMS *params);
VBX_API int vbx_getvox(int channel, VBX_VOX_PARAMS *params);

/* ---- Timers ----
 * A started timer posts VBXEV_TIMEREXP {channel, user value} once its period has
 * run out. Every call taking a timer answers a null handle with -1. */
VBX_API int vbx_timer_open(VBX_TIMER **timer, int channel, int user_value, int period_ms);
VBX_API int vbx_timer_start(VBX_TIMER *timer);
VBX_API int vbx_timer_restart(VBX_TIMER *timer);
VBX_API int vbx_timer_stop(VBX_TIMER *timer);
VBX_API int vbx_timer_change_period(VBX_TIMER *timer, int period_ms);
VBX_API int vbx_timer_close(VBX_TIMER *timer);
VBX_API int vbx_timer_get_unique_timer_id(void);

/* ---- Web monitor link ---- */

/* Starts serving one web client on WebMon/IP:Port. 0; -100 wrong start code;
 * -2 the socket cannot be bound. */
VBX_API int vbx_start_webmon(int start_code);
VBX_API int vbx_set_webmon_colcount(int count);
VBX_API int vbx_set_webmon_colwidthalgin(int column, int width, int alignment);
VBX_API int vbx_set_webmon_colinfo(int channel, int column, const char *text);
VBX_API int vbx_set_webmon_usercount(int count);
VBX_API int vbx_set_webmon_username(int user, const char *name, int kind, int value_a, int value_b,
                                    int reserved);
VBX_API int vbx_set_webmon_userright(int user, const unsigned char *rights, int length);
VBX_API int vbx_finish_webmon_userinfo(void);
/* Takes the oldest record sent by the client: 0; -1 none waits; -2 null pointer. */
VBX_API int vbx_get_webmon_userlog(VBX_WEBMON_USERLOG *record);

#ifdef __cplusplus
}
#endif

#endif /* VBX_NET_H */
