// The sockets device (device 12): up to 32 TCP and UDP sockets over the socket emulation library, host lookups,
// IPv4 address helpers, and the socket poll that every yield runs to step pending connects and fire readiness
// callbacks, queued for the registering thread or called directly for sockets made with direct callbacks.
#pragma once

#include <cstdint>

#include "qor/socket.h"

constexpr int32_t kSocketSlotCount = QOR_SOCKET_MAX;
constexpr int32_t kSocketHandleBase = QOR_SOCKET_HANDLE_BASE;
// The event mask every socket's descriptor is given: read, write, accept, connect, close.
constexpr int kSocketWakeMask = 59;

// The (function, user data) pairs of a socket with direct callbacks, by callback id (pair 0 is never used:
// lookups belong to threads, not sockets).
struct SocketCallbackPair {
    qorSocketCallback function;
    void *userData;
};
struct SocketCallbackBlock {
    SocketCallbackPair pairs[QOR_SOCKET_CB_COUNT];
    bool runtimeOwned; // the runtime's own socket: its callbacks are runtime code, called with the API lock held
    // Set while the pair's function runs: a poll nested in it (the callback yields) does not call it again.
    bool running[QOR_SOCKET_CB_COUNT];
};

struct SocketRecord {
    int32_t descriptor; // the library's descriptor; -1 after close
    uint8_t kind;       // QOR_SOCKET_TCP or QOR_SOCKET_UDP
    uint8_t connectPending;
    uint8_t boundOrConnected;
    uint8_t listening;
    uint8_t connectUnreported; // a connect was asked for and its callback has not fired yet
    SocketCallbackBlock *callbacks;
    qorInetAddress connectTarget;
};

// State block 17.
struct SocketDeviceState {
    uint8_t inUse[kSocketSlotCount];
    SocketRecord records[kSocketSlotCount];
    int32_t counter;
};

// The module's steps.
int32_t socketInit();
void socketTerminate();
void socketPoll();

// Library or errno code to device code (0 for a code it does not know).
int32_t socketMapError(int32_t code);
// Option kind to (level, name); false for an unknown kind.
bool socketMapOption(int32_t kind, int32_t *level, int32_t *name);
// Marks the socket's callbacks as the runtime's own (the usage report's): they are called directly.
void socketMarkRuntimeOwned(qorSocket handle);
// A port as the address record holds it for the running binary (host order for versions 2.0-2.4).
uint16_t socketPortField(uint16_t port);
// How many sockets are open.
int32_t socketOpenCount();
// Whether a lookup thread is still running (the library must not be unloaded meanwhile).
bool socketLookupThreadsRunning();
// The host name as device string property 21 reads it.
const char *socketHostName();

// The module's record and the option extension's row.
struct DeviceModuleOps;
extern const DeviceModuleOps kSocketModule;
struct ExtBuiltInRow;
extern const ExtBuiltInRow kSocketOptExtension;

extern "C" {
int32_t qorInetAton(const char *text, uint32_t *address);
uint32_t qorInetHtonl(uint32_t value);
uint16_t qorInetHtons(uint16_t value);
int32_t qorInetLookup(const char *name, qorInetAddress *address, qorSocketCallback callback, void *userData);
int32_t qorInetLookupCancel();
char *qorInetNtoa(uint32_t address, char *buffer, int32_t length);
uint32_t qorInetNtohl(uint32_t value);
uint16_t qorInetNtohs(uint16_t value);
const char *qorInetToString(qorInetAddress *address);
qorSocket qorSocketAccept(qorSocket listener, qorInetAddress *peer, qorSocketCallback callback, void *userData);
int32_t qorSocketBind(qorSocket handle, const qorInetAddress *address, uint8_t reuseAddress);
int32_t qorSocketClose(qorSocket handle);
int32_t qorSocketConnect(qorSocket handle, const qorInetAddress *address, qorSocketCallback callback, void *userData);
qorSocket qorSocketCreate(int32_t type, int32_t flags);
int32_t qorSocketGetInt(int32_t property);
int32_t qorSocketGetLocalName(qorSocket handle, qorInetAddress *address);
int32_t qorSocketGetPeerName(qorSocket handle, qorInetAddress *address);
const char *qorSocketGetString(int32_t property);
int32_t qorSocketListen(qorSocket handle, int32_t backlog);
int32_t qorSocketReadable(qorSocket handle, qorSocketCallback callback, void *userData);
int32_t qorSocketRecv(qorSocket handle, void *buffer, int32_t length);
int32_t qorSocketRecvFrom(qorSocket handle, void *buffer, int32_t length, int32_t flags, qorInetAddress *sender);
int32_t qorSocketSend(qorSocket handle, const void *bytes, int32_t length, int32_t flags);
int32_t qorSocketSendTo(qorSocket handle, const void *bytes, int32_t length, int32_t flags, const qorInetAddress *to);
int32_t qorSocketWritable(qorSocket handle, qorSocketCallback callback, void *userData);
int32_t qorSocketOptSet(qorSocket handle, int32_t kind, const void *data, int32_t length);
int32_t qorSocketOptGet(qorSocket handle, int32_t kind, void *data, int32_t *length);
}
