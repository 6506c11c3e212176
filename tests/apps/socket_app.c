/* Uses the sockets device as an application does: a TCP echo round trip with queued connect and writable
 * callbacks, a TCP server fed by a client socket of its own (direct callbacks), a UDP round trip, an immediate lookup
 * of "localhost" and of a name the host table lacks. The peers' ports come from [Socket] in app.ubr (EchoPort,
 * UdpPort), and a peer that writes slowly or closes mid-stream (ReadPort). It yields until each step is done (or gives
 * up after Rounds yields) and writes one line per step into ram://socket.txt. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/entries.h"
#include "qor/socket.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

static const qorPlatformFunctionTable *T;
static char g_report[2048];

#define SOCK(name, ...) QOR_CALL(T, 1, name##Fn, name, __VA_ARGS__)
#define SOCK0(name) QOR_CALL(T, 1, name##Fn, name)

static void line(const char *text) {
    size_t n = strlen(g_report);
    snprintf(g_report + n, sizeof g_report - n, "%s\n", text);
}

static int32_t setting(const char *key, int32_t fallback) {
    int32_t value = fallback;
    if (QOR_CALL(T, 1, qorConfigGetIntFn, qorConfigGetInt, "Socket", key, &value) != 0)
        return fallback;
    return value;
}

static int32_t rounds;

static void yieldOnce(void) { QOR_CALL(T, 1, qorDeviceYieldFn, qorDeviceYield, 10); }

static qorInetAddress loopback(uint16_t port) {
    qorInetAddress a;
    memset(&a, 0, sizeof a);
    a.address = SOCK(qorInetHtonl, 0x7F000001u);
    a.port = SOCK(qorInetHtons, port);
    return a;
}

static int g_connected = -1;
static int32_t onConnect(qorSocket handle, void *status, void *user) {
    (void)handle;
    (void)user;
    g_connected = *(int32_t *)status;
    return 0;
}

/* Counts the calls that name the echo socket. */
static qorSocket g_echoSocket;
static int32_t onWritable(qorSocket handle, void *system, void *user) {
    (void)system;
    if (handle == g_echoSocket)
        ++*(int *)user;
    return 0;
}

static void tcpEcho(uint16_t port) {
    char text[256];
    qorSocket s = SOCK(qorSocketCreate, QOR_SOCKET_TCP, 0);
    qorInetAddress to = loopback(port);
    int32_t rc = SOCK(qorSocketConnect, s, &to, onConnect, NULL);
    int32_t error = SOCK0(qorSocketGetError);
    for (int32_t i = 0; i < rounds && g_connected < 0; ++i)
        yieldOnce();
    /* Sends once the socket says it can: its queued writable callback is used up by its one call. */
    int writable = 0;
    g_echoSocket = s;
    SOCK(qorSocketWritable, s, onWritable, &writable);
    for (int32_t i = 0; i < rounds && writable == 0; ++i)
        yieldOnce();
    for (int32_t i = 0; i < 10; ++i)
        yieldOnce();
    /* Counted before anything is sent or received: only the writable callback can have run. */
    const int writableCalls = writable;
    static const char kMessage[] = "echo this line";
    int32_t sent = SOCK(qorSocketSend, s, kMessage, (int32_t)(sizeof kMessage - 1), 0);
    char got[64];
    int32_t have = 0;
    for (int32_t i = 0; i < rounds && have < sent; ++i) {
        int32_t n = SOCK(qorSocketRecv, s, got + have, (int32_t)sizeof got - 1 - have);
        if (n > 0)
            have += n;
        else
            yieldOnce();
    }
    got[have > 0 ? have : 0] = '\0';
    snprintf(text, sizeof text, "tcp connect=%d error=%d callback=%d writable=%d sent=%d echo=%s", rc, error,
             g_connected, writableCalls, sent, got);
    line(text);
    SOCK(qorSocketClose, s);
}

/* Sends "hello", then reads until the peer ends the stream: the bytes and how the stream ended. */
static void tcpRead(uint16_t port) {
    char text[512];
    g_connected = -1;
    qorSocket s = SOCK(qorSocketCreate, QOR_SOCKET_TCP, 0);
    qorInetAddress to = loopback(port);
    SOCK(qorSocketConnect, s, &to, onConnect, NULL);
    for (int32_t i = 0; i < rounds && g_connected < 0; ++i)
        yieldOnce();
    SOCK(qorSocketSend, s, "hello", 5, 0);
    char got[256];
    int32_t have = 0;
    int32_t last = -1;
    int32_t error = 0;
    for (int32_t i = 0; i < rounds; ++i) {
        last = SOCK(qorSocketRecv, s, got + have, (int32_t)sizeof got - 1 - have);
        if (last > 0) {
            have += last;
            continue;
        }
        if (last == 0)
            break;
        error = SOCK0(qorSocketGetError);
        if (error != QOR_SOCKET_ERR_WOULD_BLOCK)
            break;
        yieldOnce();
    }
    got[have] = '\0';
    snprintf(text, sizeof text, "read callback=%d bytes=%d text=%s end=%d error=%d", g_connected, have, got, last,
             last == 0 ? 0 : error);
    line(text);
    SOCK(qorSocketClose, s);
}

static int g_accepts;
static int32_t onAccept(qorSocket handle, void *system, void *user) {
    (void)handle;
    (void)system;
    (void)user;
    ++g_accepts;
    return 0;
}

static void tcpServer(void) {
    char text[256];
    qorSocket listener = SOCK(qorSocketCreate, QOR_SOCKET_TCP, QOR_SOCKET_FLAG_DIRECT_CALLBACKS);
    qorInetAddress any = loopback(0);
    int32_t bound = SOCK(qorSocketBind, listener, &any, 1);
    int32_t listening = SOCK(qorSocketListen, listener, 4);
    qorInetAddress local;
    SOCK(qorSocketGetLocalName, listener, &local);
    SOCK(qorSocketAccept, listener, NULL, onAccept, NULL);
    qorSocket client = SOCK(qorSocketCreate, QOR_SOCKET_TCP, 0);
    SOCK(qorSocketConnect, client, &local, NULL, NULL);
    for (int32_t i = 0; i < rounds && g_accepts == 0; ++i)
        yieldOnce();
    qorInetAddress from;
    memset(&from, 0, sizeof from);
    qorSocket accepted = SOCK(qorSocketAccept, listener, &from, NULL, NULL);
    int32_t sent = -1;
    for (int32_t i = 0; i < rounds && sent < 0; ++i) {
        sent = SOCK(qorSocketSend, client, "abc", 3, 0);
        if (sent < 0)
            yieldOnce();
    }
    char got[8] = {0};
    int32_t n = -1;
    for (int32_t i = 0; i < rounds && n <= 0; ++i) {
        n = accepted != 0 ? SOCK(qorSocketRecv, accepted, got, 7) : -1;
        if (n <= 0)
            yieldOnce();
    }
    snprintf(text, sizeof text, "server bind=%d listen=%d accepts=%d accepted=%d from=%08x got=%s", bound, listening,
             g_accepts, accepted != 0, (unsigned)SOCK(qorInetNtohl, from.address), got);
    line(text);
    SOCK(qorSocketClose, accepted);
    SOCK(qorSocketClose, client);
    SOCK(qorSocketClose, listener);
}

static void udpRoundTrip(uint16_t port) {
    char text[256];
    qorSocket s = SOCK(qorSocketCreate, QOR_SOCKET_UDP, 0);
    qorInetAddress to = loopback(port);
    int32_t sent = SOCK(qorSocketSendTo, s, "datagram", 8, 0, &to);
    char got[16] = {0};
    qorInetAddress from;
    memset(&from, 0, sizeof from);
    int32_t n = -1;
    for (int32_t i = 0; i < rounds && n < 0; ++i) {
        n = SOCK(qorSocketRecvFrom, s, got, 15, 0, &from);
        if (n < 0)
            yieldOnce();
    }
    snprintf(text, sizeof text, "udp sent=%d got=%s from=%s", sent, got, SOCK(qorInetToString, &from));
    line(text);
    SOCK(qorSocketClose, s);
}

static void lookups(void) {
    char text[256];
    qorInetAddress a;
    int32_t local = SOCK(qorInetLookup, "localhost", &a, NULL, NULL);
    snprintf(text, sizeof text, "lookup localhost=%d %s", local, a.text);
    line(text);
    int32_t absent = SOCK(qorInetLookup, "absent.invalid", &a, NULL, NULL);
    snprintf(text, sizeof text, "lookup absent=%d error=%d", absent, SOCK0(qorSocketGetError));
    line(text);
}

static void writeReport(void) {
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "ram://socket.txt", "wb");
    if (h == 0)
        return;
    QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, g_report, 1, (int32_t)strlen(g_report), h);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
}

/* Called once with the table, then once more with null to run. */
const char *_TzAppEntry(const void *argument) {
    if (argument != NULL) {
        T = (const qorPlatformFunctionTable *)argument;
        return NULL;
    }
    rounds = setting("Rounds", 2000);
    int32_t echoPort = setting("EchoPort", 0);
    int32_t udpPort = setting("UdpPort", 0);
    if (echoPort > 0)
        tcpEcho((uint16_t)echoPort);
    const int32_t readPort = setting("ReadPort", 0);
    if (readPort > 0)
        tcpRead((uint16_t)readPort);
    tcpServer();
    if (udpPort > 0)
        udpRoundTrip((uint16_t)udpPort);
    lookups();
    /* Yields enough for anything the runtime does meanwhile. */
    for (int32_t i = 0; i < setting("ExtraYields", 0); ++i)
        yieldOnce();
    writeReport();
    return NULL;
}
