// What the sockets device's files share: the library's codes, the slot tables and the poll's working lists,
// and the helpers the records, callbacks, lookups, option extension, module and entries call across files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/api/api_errors.h"
#include "core/api/api_module_state.h"
#include "core/events/event_callbacks.h"
#include "net/socket_device.h"
#include "winrtsock.h"

struct ThreadRecord;

namespace ws = winrtsock;

namespace socket_internal {

// Library and errno codes as the library leaves them (its own numbers, not this system's errno).
enum LibraryCode : int32_t {
    kCodeWouldBlockErrno = 11,
    kCodeAlreadyErrno = 103,
    kCodeInProgressErrno = 112,
    kCodeConnectedErrno = 113,
    kCodeWouldBlock = 10035,
    kCodeInProgress = 10036,
    kCodeAlready = 10037,
    kCodeInvalid = 10022,
    kCodeConnected = 10056,
};

enum SocketCode : int32_t {
    kErrParam = QOR_SOCKET_ERR_PARAM,
    kErrTooMany = QOR_SOCKET_ERR_TOO_MANY,
    kErrDown = QOR_SOCKET_ERR_UNAVAILABLE,
    kErrDevice = QOR_SOCKET_ERR_DEVICE,
    kErrUnsupported = QOR_SOCKET_ERR_UNSUPPORTED,
};

constexpr int32_t kSeverityWouldBlock = 0;
constexpr int32_t kAddressLength = static_cast<int32_t>(sizeof(ws::sockaddr_in));
constexpr size_t kNameChars = sizeof(qorInetAddress::name);

extern ModuleStateBlock<SocketDeviceState> gModule;

// Open records in the order they were opened.
extern SocketRecord *gActive[kSocketSlotCount];
extern int32_t gActiveCount;
// Bumped on every open of a slot, so a walk can tell a record closed and opened again from the one it saw.
extern uint32_t gSerial[kSocketSlotCount];

// One poll's working list. Polls nest (a callback may yield), each pushing its list; a close clears its record
// from every list on the chain.
struct WorkingEntry {
    SocketRecord *record; // null once closed
    uint32_t serial;
    int32_t flags; // wanted, then found: 1 read, 2 write
};
struct WorkingList {
    WorkingEntry entries[kSocketSlotCount];
    int32_t count;
    WorkingList *outer;
};
extern WorkingList *gDispatch;

extern char gStringBuffer[64];
extern int32_t gNoDelay;

void record(int32_t code, int32_t severity = kSeverityNormal);
void recordLibraryError();
bool up();
bool checkUp();

inline int32_t slotOf(const SocketRecord *r) { return static_cast<int32_t>(r - gModule.state.records); }
inline qorSocket handleOf(const SocketRecord *r) { return kSocketHandleBase + slotOf(r); }
inline void *targetOf(qorSocket handle) { return reinterpret_cast<void *>(handle); }

bool isOpen(const SocketRecord *r, uint32_t serial);
SocketRecord *recordOf(qorSocket handle);
// Binaries of version 2.0-2.4 keep the port in host order.
bool hostOrderPorts();
ws::sockaddr_in toSocketAddress(const qorInetAddress *a);
void fromSocketAddress(const ws::sockaddr_in &s, qorInetAddress *a);

// The registry keeps every function as a CallbackFunction and calls one bound to a handle as (target, payload,
// user data): the application's socket callbacks have that shape.
template <class F> CallbackFunction asRegistered(F function) {
    return reinterpret_cast<CallbackFunction>(reinterpret_cast<void (*)()>(function));
}
inline ws::sockaddr *asAddress(ws::sockaddr_in &s) { return reinterpret_cast<ws::sockaddr *>(&s); }
inline ws::SOCKET descriptorOf(const SocketRecord *r) { return static_cast<ws::SOCKET>(r->descriptor); }

// Records.
void socketWakeMainLoop(ws::ISocket *, int);
int32_t slotAllocate();
SocketRecord *recordOpen(ws::SOCKET descriptor, uint8_t kind);
void recordClose(SocketRecord *r);
// The yield polls the sockets only while its poll bit is set: while a socket is open or a lookup waits to be
// delivered. Changed on application threads under the API lock, like the list and the lookup's target.
void pollBitUpdate();

// Callbacks.
bool hasCallback(const SocketRecord *r, int32_t id);
// Fires callback `id` of the record; the record may be closed when this returns.
void fire(SocketRecord *r, int32_t id, void *payload, int32_t payloadSize);
void fireConnect(SocketRecord *r, int32_t status);
enum class Step { kConnected, kPending, kFailed };
Step connectStep(SocketRecord *r, bool recordErrors);
// Flags of each live entry become what select found: 1 readable, 2 writable. 0 when something is ready.
int32_t socketSelect(WorkingList &list, int32_t timeoutMs);

// Pushes a working list on the dispatch chain for its scope.
class DispatchScope {
public:
    explicit DispatchScope(WorkingList &list) : list_(list) {
        list_.outer = gDispatch;
        gDispatch = &list_;
    }
    ~DispatchScope() { gDispatch = list_.outer; }
    DispatchScope(const DispatchScope &) = delete;
    DispatchScope &operator=(const DispatchScope &) = delete;

private:
    WorkingList &list_;
};

// Lookups.
extern std::atomic<int32_t> gLookupThreads;
// The application's lookup callback of each thread: the registry calls lookupDeliver, which calls it with
// handle 0.
extern thread_local qorSocketCallback tLookupCallback;
int32_t lookupDeliver(qorSocket, void *payload, void *userData);
void *lookupTarget(ThreadRecord *thread);
bool lookupRegistered();
void lookupDeliverFinished();
void lookupAdvance();
int32_t lookupNow(const char *name, qorInetAddress *address);
int32_t lookupStart(const char *name, qorInetAddress *address);
bool lookupWaiting(); // a started lookup is still to be delivered

} // namespace socket_internal
