/* The sockets device (device 12) as the application sees it: socket handles, the address record shared with the
   runtime, callback ids, error codes, create flags, the option extension's kinds and members, and the entries'
   signatures. Every socket is non-blocking; readiness arrives through callbacks that the runtime fires from the
   socket poll of each yield. */
#ifndef QOR_SOCKET_H
#define QOR_SOCKET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A socket handle: 3000 plus the socket's slot (3000-3031); 0 means none. Pointer-sized, as callbacks bound to a
   handle receive it in a pointer's place. */
typedef intptr_t qorSocket;

enum {
    QOR_SOCKET_HANDLE_BASE = 3000,
    QOR_SOCKET_MAX = 32,
    QOR_SOCKET_TCP = 0,
    QOR_SOCKET_UDP = 1,
    /* qorSocketCreate's flag: the socket's callbacks are called directly by the socket poll, not queued */
    QOR_SOCKET_FLAG_DIRECT_CALLBACKS = 0x100
};

/* The address record, 268 bytes. The port field is in network byte order, except for application binaries of
   version 2.0-2.4, for which it is in host byte order. */
typedef struct qorInetAddress {
    uint8_t isName;      /* 0: the record holds an address; non-zero: a name */
    char name[128];      /* with isName: the name (not necessarily terminated when all 128 bytes are used) */
    uint8_t isShortName; /* with isName: qorInetToString shows "@" and the first six characters */
    uint8_t padding[2];
    uint32_t address; /* IPv4 in network byte order; 0: any / none */
    uint16_t port;
    char text[130]; /* written by qorInetToString */
} qorInetAddress;

#ifdef __cplusplus
static_assert(sizeof(qorInetAddress) == 268, "qorInetAddress is 268 bytes");
static_assert(offsetof(qorInetAddress, name) == 1, "name at 1");
static_assert(offsetof(qorInetAddress, isShortName) == 129, "short-name flag at 129");
static_assert(offsetof(qorInetAddress, address) == 132, "address at 132");
static_assert(offsetof(qorInetAddress, port) == 136, "port at 136");
static_assert(offsetof(qorInetAddress, text) == 138, "text at 138");
#else
_Static_assert(sizeof(qorInetAddress) == 268, "qorInetAddress is 268 bytes");
_Static_assert(offsetof(qorInetAddress, address) == 132, "address at 132");
_Static_assert(offsetof(qorInetAddress, port) == 136, "port at 136");
_Static_assert(offsetof(qorInetAddress, text) == 138, "text at 138");
#endif

/* A socket callback: the handle (0 for a lookup), the system data below, the user data given with it.
   Queued callbacks (sockets made without QOR_SOCKET_FLAG_DIRECT_CALLBACKS) run in a later yield of the thread that
   set them and are used up when they run: set a readable, writable or accept callback again for the next event.
   Direct callbacks stay set and are called from the socket poll whenever the socket is ready, but never again
   while the same callback of the same socket is still running. */
typedef int32_t (*qorSocketCallback)(qorSocket handle, void *systemData, void *userData);

/* Callback ids and their system data. */
enum {
    QOR_SOCKET_CB_LOOKUP = 0,   /* a lookup with a callback ended: the caller's qorInetAddress, or null: not found */
    QOR_SOCKET_CB_CONNECT = 1,  /* a connect ended: an int32_t* status, 0 connected, 1 failed; once per connect */
    QOR_SOCKET_CB_ACCEPT = 2,   /* a connection waits on a listening socket: null */
    QOR_SOCKET_CB_READABLE = 3, /* data, end of stream or a datagram waits: null */
    QOR_SOCKET_CB_WRITABLE = 4, /* the socket can send: null */
    QOR_SOCKET_CB_COUNT = 5
};

/* Error codes (qorSocketGetError). */
typedef enum qorSocketError {
    QOR_SOCKET_ERR_NONE = 0,
    QOR_SOCKET_ERR_PARAM = 1,       /* bad parameter, bad state or bad handle */
    QOR_SOCKET_ERR_TOO_MANY = 2,    /* 32 sockets are open */
    QOR_SOCKET_ERR_UNAVAILABLE = 5, /* the sockets module is not running */
    QOR_SOCKET_ERR_DEVICE = 6,      /* the front end failed */
    QOR_SOCKET_ERR_UNSUPPORTED = 7, /* unknown flags, a datagram-only entry on a TCP socket, another family */
    QOR_SOCKET_ERR_WOULD_BLOCK = 1000,
    QOR_SOCKET_ERR_IN_PROGRESS = 1001,
    QOR_SOCKET_ERR_ALREADY = 1002, /* also: a lookup with a callback is already pending on this thread */
    QOR_SOCKET_ERR_NOT_SOCKET = 1003,
    QOR_SOCKET_ERR_ADDRESS_IN_USE = 1005,
    QOR_SOCKET_ERR_UNREACHABLE = 1006,
    QOR_SOCKET_ERR_CONNECTION_RESET = 1007,
    QOR_SOCKET_ERR_CONNECTED = 1008,
    QOR_SOCKET_ERR_NOT_CONNECTED = 1009, /* also: a receive or send while the connect is being started */
    QOR_SOCKET_ERR_BROKEN_PIPE = 1010,
    QOR_SOCKET_ERR_TIMED_OUT = 1011,
    QOR_SOCKET_ERR_REFUSED = 1012,
    QOR_SOCKET_ERR_HOST_NOT_FOUND = 1013
} qorSocketError;

/* qorSocketGetInt properties. */
enum {
    QOR_SOCKET_INT_MAX_SOCKETS = 0, /* 32 */
    QOR_SOCKET_INT_DEVICE_101 = 1,  /* the front end's device integer property 101 */
    QOR_SOCKET_INT_DEVICE_102 = 2,  /* ... and 102 */
    QOR_SOCKET_INT_AVAILABLE = 6    /* 1 */
};

/* qorSocketGetString properties. */
enum {
    QOR_SOCKET_STRING_DOMAIN = 3,    /* the host name's domain part */
    QOR_SOCKET_STRING_HOST_NAME = 4, /* the host name */
    QOR_SOCKET_STRING_EMPTY = 5
};

/* The option extension, fetched with qorExtGetFunctions("qorSocketOpt", ...) (or "qorExtSocketOpt"). */
enum {
    QOR_SOCKET_OPT_TCP_NODELAY = 1,
    QOR_SOCKET_OPT_KEEPALIVE = 2,
    QOR_SOCKET_OPT_BROADCAST = 3,
    QOR_SOCKET_OPT_ADD_MEMBERSHIP = 4,
    QOR_SOCKET_OPT_DROP_MEMBERSHIP = 5
};
enum { QOR_SOCKET_OPT_MEMBER_SET = 0, QOR_SOCKET_OPT_MEMBER_GET = 1, QOR_SOCKET_OPT_MEMBER_COUNT = 2 };
typedef int32_t (*qorSocketOptSetFn)(qorSocket handle, int32_t kind, const void *data, int32_t length);
typedef int32_t (*qorSocketOptGetFn)(qorSocket handle, int32_t kind, void *data, int32_t *length);

/* The entries. Status results: 0 success, 1 failure; counts: -1 on failure; handles: 0 on failure. */
typedef int32_t (*qorInetAtonFn)(const char *text, uint32_t *address);
typedef uint32_t (*qorInetHtonlFn)(uint32_t value);
typedef uint16_t (*qorInetHtonsFn)(uint16_t value);
typedef int32_t (*qorInetLookupFn)(const char *name, qorInetAddress *address, qorSocketCallback callback,
                                   void *userData);
typedef int32_t (*qorInetLookupCancelFn)(void);
typedef char *(*qorInetNtoaFn)(uint32_t address, char *buffer, int32_t length);
typedef uint32_t (*qorInetNtohlFn)(uint32_t value);
typedef uint16_t (*qorInetNtohsFn)(uint16_t value);
typedef const char *(*qorInetToStringFn)(qorInetAddress *address);
typedef qorSocket (*qorSocketAcceptFn)(qorSocket listener, qorInetAddress *peer, qorSocketCallback callback,
                                       void *userData);
typedef int32_t (*qorSocketBindFn)(qorSocket handle, const qorInetAddress *address, uint8_t reuseAddress);
typedef int32_t (*qorSocketCloseFn)(qorSocket handle);
typedef int32_t (*qorSocketConnectFn)(qorSocket handle, const qorInetAddress *address, qorSocketCallback callback,
                                      void *userData);
typedef qorSocket (*qorSocketCreateFn)(int32_t type, int32_t flags);
typedef int32_t (*qorSocketGetErrorFn)(void);
typedef const char *(*qorSocketGetErrorStringFn)(void);
typedef int32_t (*qorSocketGetIntFn)(int32_t property);
typedef int32_t (*qorSocketGetLocalNameFn)(qorSocket handle, qorInetAddress *address);
typedef int32_t (*qorSocketGetPeerNameFn)(qorSocket handle, qorInetAddress *address);
typedef const char *(*qorSocketGetStringFn)(int32_t property);
typedef int32_t (*qorSocketListenFn)(qorSocket handle, int32_t backlog);
typedef int32_t (*qorSocketReadableFn)(qorSocket handle, qorSocketCallback callback, void *userData);
typedef int32_t (*qorSocketRecvFn)(qorSocket handle, void *buffer, int32_t length);
typedef int32_t (*qorSocketRecvFromFn)(qorSocket handle, void *buffer, int32_t length, int32_t flags,
                                       qorInetAddress *sender);
typedef int32_t (*qorSocketSendFn)(qorSocket handle, const void *bytes, int32_t length, int32_t flags);
typedef int32_t (*qorSocketSendToFn)(qorSocket handle, const void *bytes, int32_t length, int32_t flags,
                                     const qorInetAddress *to);
typedef int32_t (*qorSocketWritableFn)(qorSocket handle, qorSocketCallback callback, void *userData);

#ifdef __cplusplus
}
#endif

#endif
