// The sockets device: records around the emulation library's descriptors, the entries, the socket poll, host
// lookups (immediate, or on a thread of their own and delivered by the poll) and the option extension.
#include "net/socket_device.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/api/api_application_call.h"
#include "core/api/api_core_state.h"
#include "core/api/api_errors.h"
#include "core/api/api_module_ops.h"
#include "core/api/api_module_state.h"
#include "core/api/api_modules.h"
#include "core/config/config_settings.h"
#include "core/device/device_front_end.h"
#include "core/device/device_properties.h"
#include "core/events/event_callbacks.h"
#include "core/ext/ext_builtin.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"
#include "net/usage_report.h"
#include "winrtsock.h"

namespace ws = winrtsock;

namespace {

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

ModuleStateBlock<SocketDeviceState> gModule{kBlockSockets, {}};

// Open records in the order they were opened.
SocketRecord *gActive[kSocketSlotCount];
int32_t gActiveCount = 0;
// Bumped on every open of a slot, so a walk can tell a record closed and opened again from the one it saw.
uint32_t gSerial[kSocketSlotCount];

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
WorkingList *gDispatch = nullptr;

char gStringBuffer[64];
int32_t gNoDelay = -1;

void record(int32_t code, int32_t severity = kSeverityNormal) { errorRecord(kDeviceSocket, code, severity); }

void recordLibraryError() {
    int32_t code = ws::WSAGetLastError();
    bool wouldBlock = code == kCodeWouldBlockErrno || code == kCodeWouldBlock;
    record(socketMapError(code), wouldBlock ? kSeverityWouldBlock : kSeverityNormal);
}

bool up() { return deviceModuleIsUp(kModuleSocket) && gModule.live(); }

bool checkUp() {
    if (up())
        return true;
    record(kErrDown);
    return false;
}

int32_t slotOf(const SocketRecord *r) { return static_cast<int32_t>(r - gModule.state.records); }
qorSocket handleOf(const SocketRecord *r) { return kSocketHandleBase + slotOf(r); }
void *targetOf(qorSocket handle) { return reinterpret_cast<void *>(handle); }

bool isOpen(const SocketRecord *r, uint32_t serial) {
    int32_t slot = slotOf(r);
    return up() && gModule.state.inUse[slot] != 0 && gSerial[slot] == serial;
}

SocketRecord *recordOf(qorSocket handle) {
    if (handle < kSocketHandleBase || handle >= kSocketHandleBase + kSocketSlotCount || !gModule.live() ||
        gModule.state.inUse[handle - kSocketHandleBase] == 0) {
        record(kErrParam, kSeveritySevere);
        return nullptr;
    }
    return &gModule.state.records[handle - kSocketHandleBase];
}

// Binaries of version 2.0-2.4 keep the port in host order.
bool hostOrderPorts() {
    const DeviceCoreState &core = deviceCoreState();
    return core.appVersionMajor == 2 && core.appVersionMinor < 5;
}

ws::sockaddr_in toSocketAddress(const qorInetAddress *a) {
    ws::sockaddr_in s{};
    s.sin_family = static_cast<int16_t>(ws::AF_INET);
    if (a != nullptr) {
        s.sin_addr.s_addr = a->address;
        s.sin_port = hostOrderPorts() ? ws::htons(a->port) : a->port;
    }
    return s;
}

void fromSocketAddress(const ws::sockaddr_in &s, qorInetAddress *a) {
    a->isName = 0;
    a->address = s.sin_addr.s_addr;
    a->port = hostOrderPorts() ? ws::ntohs(s.sin_port) : s.sin_port;
}

// The registry keeps every function as a CallbackFunction and calls one bound to a handle as (target, payload,
// user data): the application's socket callbacks have that shape.
template <class F> CallbackFunction asRegistered(F function) {
    return reinterpret_cast<CallbackFunction>(reinterpret_cast<void (*)()>(function));
}
ws::sockaddr *asAddress(ws::sockaddr_in &s) { return reinterpret_cast<ws::sockaddr *>(&s); }
ws::SOCKET descriptorOf(const SocketRecord *r) { return static_cast<ws::SOCKET>(r->descriptor); }

// ---- records

void socketWakeMainLoop(ws::ISocket *, int) { threadWakeThreads(kWakeAllThreads); }

int32_t slotAllocate() {
    SocketDeviceState &s = gModule.state;
    for (int32_t i = 0; i < kSocketSlotCount; ++i) {
        int32_t slot = static_cast<int32_t>((static_cast<uint32_t>(s.counter) + static_cast<uint32_t>(i)) %
                                            static_cast<uint32_t>(kSocketSlotCount));
        if (s.inUse[slot] == 0) {
            s.inUse[slot] = 1;
            ++s.counter;
            return slot;
        }
    }
    return -1;
}

SocketRecord *recordOpen(ws::SOCKET descriptor, uint8_t kind) {
    int32_t slot = slotAllocate();
    if (slot < 0)
        return nullptr;
    SocketRecord *r = &gModule.state.records[slot];
    *r = SocketRecord{};
    r->descriptor = static_cast<int32_t>(descriptor);
    r->kind = kind;
    ++gSerial[slot];
    uint32_t on = 1;
    ws::ioctlsocket(descriptor, ws::FIONBIO, &on);
    ws::setsocknotify(descriptor, socketWakeMainLoop, kSocketWakeMask);
    if (gNoDelay != -1) {
        int32_t value = gNoDelay;
        ws::setsockopt(descriptor, ws::IPPROTO_TCP, 1, reinterpret_cast<const char *>(&value), sizeof value);
    }
    gActive[gActiveCount++] = r;
    return r;
}

void recordClose(SocketRecord *r) {
    ws::closesocket(descriptorOf(r));
    r->descriptor = -1;
    int32_t at = -1;
    for (int32_t i = 0; i < gActiveCount; ++i)
        if (gActive[i] == r)
            at = i;
    if (at < 0) {
        record(kErrParam);
    } else {
        for (int32_t i = at; i + 1 < gActiveCount; ++i)
            gActive[i] = gActive[i + 1];
        gActive[--gActiveCount] = nullptr;
    }
    for (WorkingList *list = gDispatch; list != nullptr; list = list->outer)
        for (int32_t i = 0; i < list->count; ++i)
            if (list->entries[i].record == r)
                list->entries[i].record = nullptr;
    int32_t slot = slotOf(r);
    delete r->callbacks;
    gModule.state.inUse[slot] = 0;
    *r = SocketRecord{};
}

// ---- callbacks

bool hasCallback(const SocketRecord *r, int32_t id) {
    if (r->callbacks != nullptr)
        return r->callbacks->pairs[id].function != nullptr;
    return callbackIsRegistered(kDeviceSocket, id, targetOf(handleOf(r)), nullptr);
}

// Fires callback `id` of the record; the record may be closed when this returns.
void fire(SocketRecord *r, int32_t id, void *payload, int32_t payloadSize) {
    qorSocket handle = handleOf(r);
    if (r->callbacks != nullptr) {
        SocketCallbackBlock *block = r->callbacks;
        SocketCallbackPair pair = block->pairs[id];
        if (pair.function == nullptr || block->running[id])
            return;
        if (id == QOR_SOCKET_CB_CONNECT)
            block->pairs[id] = {};
        const uint32_t serial = gSerial[slotOf(r)];
        block->running[id] = true;
        if (block->runtimeOwned)
            pair.function(handle, payload, pair.userData);
        else
            callbackInvokeApplication(pair.function, handle, payload, pair.userData);
        // The callback may have closed the socket, and its block with it.
        if (isOpen(r, serial))
            block->running[id] = false;
        return;
    }
    callbackPost(kDeviceSocket, id, payload, payloadSize, targetOf(handle), true, nullptr, nullptr);
}

void fireConnect(SocketRecord *r, int32_t status) {
    r->connectUnreported = 0;
    fire(r, QOR_SOCKET_CB_CONNECT, &status, sizeof status);
}

enum class Step { kConnected, kPending, kFailed };

Step connectStep(SocketRecord *r, bool recordErrors) {
    ws::sockaddr_in to = toSocketAddress(&r->connectTarget);
    int rc = ws::connect(descriptorOf(r), asAddress(to), kAddressLength);
    r->connectPending = 0;
    int32_t code = rc == 0 ? 0 : ws::WSAGetLastError();
    if (rc == 0 || code == kCodeConnected || code == kCodeConnectedErrno) {
        if (recordErrors && rc != 0)
            record(QOR_SOCKET_ERR_CONNECTED);
        r->boundOrConnected = 1;
        fireConnect(r, 0);
        return Step::kConnected;
    }
    if (code == kCodeWouldBlock || code == kCodeInProgressErrno || code == kCodeAlready || code == kCodeInvalid ||
        code == kCodeAlreadyErrno) {
        if (recordErrors) {
            bool inProgress = code == kCodeWouldBlock || code == kCodeInProgressErrno;
            record(inProgress ? QOR_SOCKET_ERR_IN_PROGRESS : QOR_SOCKET_ERR_ALREADY);
        }
        return Step::kPending;
    }
    if (recordErrors)
        record(socketMapError(code));
    fireConnect(r, 1);
    return Step::kFailed;
}

// Flags of each live entry become what select found: 1 readable, 2 writable. 0 when something is ready.
int32_t socketSelect(WorkingList &list, int32_t timeoutMs) {
    ws::fd_set readSet{};
    ws::fd_set writeSet{};
    for (int32_t i = 0; i < list.count; ++i) {
        const WorkingEntry &e = list.entries[i];
        if (e.record == nullptr)
            continue;
        if ((e.flags & 1) != 0 && readSet.fd_count < static_cast<uint32_t>(ws::kFdSetSize))
            readSet.fd_array[readSet.fd_count++] = descriptorOf(e.record);
        if ((e.flags & 2) != 0 && writeSet.fd_count < static_cast<uint32_t>(ws::kFdSetSize))
            writeSet.fd_array[writeSet.fd_count++] = descriptorOf(e.record);
    }
    ws::timeval limit{0, timeoutMs * 1000};
    int n = ws::select(0, readSet.fd_count != 0 ? &readSet : nullptr, writeSet.fd_count != 0 ? &writeSet : nullptr,
                       nullptr, timeoutMs < 0 ? nullptr : &limit);
    if (n < 0) {
        recordLibraryError();
        return 1;
    }
    if (n == 0)
        return 1;
    for (int32_t i = 0; i < list.count; ++i) {
        WorkingEntry &e = list.entries[i];
        if (e.record == nullptr)
            continue;
        ws::SOCKET d = descriptorOf(e.record);
        int32_t found = 0;
        if ((e.flags & 1) != 0 && ws::__WSAFDIsSet(d, &readSet))
            found |= 1;
        if ((e.flags & 2) != 0 && ws::__WSAFDIsSet(d, &writeSet))
            found |= 2;
        e.flags = found;
    }
    return 0;
}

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

// ---- lookups

// The one lookup in flight, shared by the module and the threads it started: the threads write only here,
// under its lock; the poll copies a finished result into the application's record.
struct LookupShared {
    std::mutex lock;
    int32_t generation = 0;
    int32_t finished = 0; // the generation whose result waits; 0: none
    uint32_t address = 0;
    qorInetAddress *target = nullptr; // read and written on application threads only, under the lock
    ThreadRecord *thread = nullptr;   // the thread that started it
};
std::shared_ptr<LookupShared> &lookupShared() {
    static auto *shared = new std::shared_ptr<LookupShared>(std::make_shared<LookupShared>());
    return *shared;
}
std::atomic<int32_t> gLookupThreads{0};

// The application's lookup callback of each thread: the registry calls lookupDeliver, which calls it with
// handle 0.
thread_local qorSocketCallback tLookupCallback = nullptr;

int32_t lookupDeliver(qorSocket, void *payload, void *userData) {
    qorSocketCallback callback = tLookupCallback;
    return callback != nullptr ? callback(0, payload, userData) : 0;
}

void *lookupTarget(ThreadRecord *thread) { return thread; }

bool lookupRegistered() {
    ThreadRecord *me = threadGetCurrentRecord();
    return callbackIsRegistered(kDeviceSocket, QOR_SOCKET_CB_LOOKUP, lookupTarget(me), me);
}

void fillText(qorInetAddress *a) { qorInetToString(a); }

uint32_t firstAddress(const ws::hostent *h) {
    if (h == nullptr || h->h_addr_list == nullptr || h->h_addr_list[0] == nullptr)
        return 0;
    uint32_t address = 0;
    std::memcpy(&address, h->h_addr_list[0], sizeof address);
    return address;
}

void lookupThread(std::shared_ptr<LookupShared> shared, std::string name, int32_t generation) {
    uint32_t address = firstAddress(ws::gethostbyname(name.c_str()));
    {
        std::lock_guard<std::mutex> lock(shared->lock);
        if (shared->generation == generation) {
            shared->address = address;
            shared->finished = generation;
        }
    }
    shared.reset();
    // Wake the yields, so the poll delivers soon.
    threadWakeThreads(kWakeAllThreads);
    gLookupThreads.fetch_sub(1, std::memory_order_release);
}

void lookupDeliverFinished() {
    std::shared_ptr<LookupShared> shared = lookupShared();
    qorInetAddress *target = nullptr;
    ThreadRecord *thread = nullptr;
    uint32_t address = 0;
    {
        std::lock_guard<std::mutex> lock(shared->lock);
        if (shared->finished == 0 || shared->finished != shared->generation)
            return;
        shared->finished = 0;
        target = shared->target;
        thread = shared->thread;
        address = shared->address;
        shared->target = nullptr;
    }
    if (target == nullptr)
        return;
    void *systemData = nullptr;
    if (address != 0) {
        target->address = address;
        fillText(target);
        systemData = target;
    }
    callbackPost(kDeviceSocket, QOR_SOCKET_CB_LOOKUP, systemData, 0, lookupTarget(thread), true, nullptr, nullptr);
}

void lookupAdvance() {
    std::shared_ptr<LookupShared> shared = lookupShared();
    std::lock_guard<std::mutex> lock(shared->lock);
    ++shared->generation;
    shared->finished = 0;
    shared->target = nullptr;
}

int32_t lookupNow(const char *name, qorInetAddress *address) {
    address->address = firstAddress(ws::gethostbyname(name));
    if (address->address == 0) {
        record(QOR_SOCKET_ERR_HOST_NOT_FOUND);
        return 1;
    }
    fillText(address);
    return 0;
}

int32_t lookupStart(const char *name, qorInetAddress *address) {
    std::shared_ptr<LookupShared> shared = lookupShared();
    std::string copy(name, strnlen(name, kNameChars - 1));
    int32_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(shared->lock);
        shared->target = address;
        shared->thread = threadGetCurrentRecord();
        shared->finished = 0;
        generation = ++shared->generation;
    }
    gLookupThreads.fetch_add(1, std::memory_order_acq_rel);
    try {
        std::thread(lookupThread, shared, std::move(copy), generation).detach();
    } catch (...) {
        gLookupThreads.fetch_sub(1, std::memory_order_release);
        return 1;
    }
    return 0;
}

// ---- the option extension's members

void *const kSocketOptMembers[QOR_SOCKET_OPT_MEMBER_COUNT] = {reinterpret_cast<void *>(&qorSocketOptSet),
                                                              reinterpret_cast<void *>(&qorSocketOptGet)};
const intptr_t kSocketOptFlags[QOR_SOCKET_OPT_MEMBER_COUNT] = {};

} // namespace

// ---- module

int32_t socketMapError(int32_t code) {
    switch (code) {
    case 9:
    case 22:
    case 101:
    case 10009:
    case 10022:
    case 10049:
        return 1;
    case 102:
    case 130:
    case 10045:
    case 10046:
    case 10047:
        return 7;
    case 11:
    case 140:
    case 10035:
    case 11002:
        return 1000;
    case 112:
    case 10036:
        return 1001;
    case 103:
    case 10037:
        return 1002;
    case 128:
    case 10038:
        return 1003;
    case 100:
    case 10048:
        return 1005;
    case 110:
    case 118:
    case 10051:
    case 10065:
        return 1006;
    case 106:
    case 108:
    case 10053:
    case 10054:
        return 1007;
    case 113:
    case 10056:
        return 1008;
    case 126:
    case 10057:
        return 1009;
    case 32:
        return 1010;
    case 10060:
        return 1011;
    case 107:
    case 10061:
        return 1012;
    default:
        return 0;
    }
}

bool socketMapOption(int32_t kind, int32_t *level, int32_t *name) {
    static const struct {
        int32_t level;
        int32_t name;
    } kOptions[] = {{6, 1}, {ws::SOL_SOCKET, 8}, {ws::SOL_SOCKET, 32}, {0, 5}, {0, 6}};
    if (kind < 1 || kind > 5)
        return false;
    *level = kOptions[kind - 1].level;
    *name = kOptions[kind - 1].name;
    return true;
}

int32_t socketInit() {
    gModule.claim();
    gActiveCount = 0;
    gDispatch = nullptr;
    gNoDelay = configRead(qor::setting::SockNoDelay);
    ws::WSADATA data{};
    if (ws::WSAStartup(ws::kWinsockVersion22, &data) != 0) {
        record(kErrDown);
        gModule.release();
        return 1;
    }
    deviceSetHostNameSource(socketHostName);
    return 0;
}

void socketTerminate() {
    deviceSetHostNameSource(nullptr);
    usageReportForgetSocket();
    lookupAdvance();
    SocketDeviceState &s = gModule.state;
    for (int32_t slot = 0; slot < kSocketSlotCount; ++slot) {
        if (s.inUse[slot] == 0)
            continue;
        SocketRecord &r = s.records[slot];
        {
            ErrorInternalSection internal;
            callbackUnregisterAll(kDeviceSocket, targetOf(kSocketHandleBase + slot));
        }
        delete r.callbacks;
        r.callbacks = nullptr;
        if (r.descriptor != -1)
            ws::closesocket(descriptorOf(&r));
    }
    for (WorkingList *list = gDispatch; list != nullptr; list = list->outer)
        for (int32_t i = 0; i < list->count; ++i)
            list->entries[i].record = nullptr;
    std::memset(gActive, 0, sizeof gActive);
    gActiveCount = 0;
    ws::WSACleanup();
    gModule.release();
}

void socketPoll() {
    if (!up()) {
        record(kErrDown);
        return;
    }
    lookupDeliverFinished();

    WorkingList work{};
    DispatchScope scope(work);
    // Walk a copy: connect callbacks may close and open sockets.
    SocketRecord *snapshot[kSocketSlotCount];
    uint32_t serials[kSocketSlotCount];
    int32_t count = gActiveCount;
    for (int32_t i = 0; i < count; ++i) {
        snapshot[i] = gActive[i];
        serials[i] = gSerial[slotOf(gActive[i])];
    }
    for (int32_t i = 0; i < count; ++i) {
        SocketRecord *r = snapshot[i];
        if (!isOpen(r, serials[i]))
            continue;
        if (r->connectPending != 0 || r->connectUnreported != 0) {
            connectStep(r, false);
            if (!isOpen(r, serials[i]))
                continue;
        }
        int32_t want = 0;
        if (r->listening != 0 || hasCallback(r, QOR_SOCKET_CB_READABLE))
            want |= 1;
        if (hasCallback(r, QOR_SOCKET_CB_WRITABLE))
            want |= 2;
        if (want != 0)
            work.entries[work.count++] = {r, serials[i], want};
    }
    if (work.count == 0 || socketSelect(work, 0) != 0)
        return;
    for (int32_t i = 0; i < work.count; ++i) {
        WorkingEntry &e = work.entries[i];
        if (e.record == nullptr)
            continue;
        const int32_t found = e.flags;
        if ((found & 2) != 0)
            fire(e.record, QOR_SOCKET_CB_WRITABLE, nullptr, 0);
        if (e.record == nullptr || (found & 1) == 0)
            continue;
        if (e.record->listening != 0) {
            e.record->listening = 0;
            fire(e.record, QOR_SOCKET_CB_ACCEPT, nullptr, 0);
            if (e.record == nullptr)
                continue;
        }
        fire(e.record, QOR_SOCKET_CB_READABLE, nullptr, 0);
    }
}

void socketMarkRuntimeOwned(qorSocket handle) {
    if (handle < kSocketHandleBase || handle >= kSocketHandleBase + kSocketSlotCount || !gModule.live())
        return;
    SocketRecord &r = gModule.state.records[handle - kSocketHandleBase];
    if (gModule.state.inUse[handle - kSocketHandleBase] != 0 && r.callbacks != nullptr)
        r.callbacks->runtimeOwned = true;
}

uint16_t socketPortField(uint16_t port) { return hostOrderPorts() ? port : ws::htons(port); }

int32_t socketOpenCount() { return up() ? gActiveCount : 0; }

bool socketLookupThreadsRunning() { return gLookupThreads.load(std::memory_order_acquire) != 0; }

const char *socketHostName() { return qorSocketGetString(QOR_SOCKET_STRING_HOST_NAME); }

extern const DeviceModuleOps kSocketModule{
    .start = socketInit,
    .stop = socketTerminate,
    .yieldPoll = socketPoll,
    .beforeMain = analyticsStart,
};

extern const ExtBuiltInRow kSocketOptExtension{
    "qorSocketOpt",  "qorExtSocketOpt", kSocketOptMembers, QOR_SOCKET_OPT_MEMBER_COUNT,
    kSocketOptFlags, nullptr,           nullptr,           0};

// ---- entries

extern "C" {

int32_t qorInetAton(const char *text, uint32_t *address) {
    if (text == nullptr || address == nullptr) {
        record(kErrParam);
        return 1;
    }
    *address = ws::inet_addr(text);
    return *address == ws::INADDR_NONE ? 1 : 0;
}

uint32_t qorInetHtonl(uint32_t value) { return __builtin_bswap32(value); }
uint16_t qorInetHtons(uint16_t value) { return __builtin_bswap16(value); }
uint32_t qorInetNtohl(uint32_t value) { return __builtin_bswap32(value); }
uint16_t qorInetNtohs(uint16_t value) { return __builtin_bswap16(value); }

char *qorInetNtoa(uint32_t address, char *buffer, int32_t length) {
    if (buffer == nullptr || length < 0) {
        record(kErrParam);
        return nullptr;
    }
    ws::in_addr in{address};
    const char *text = ws::inet_ntoa(in);
    size_t size = std::strlen(text) + 1;
    if (size > static_cast<size_t>(length))
        return nullptr;
    std::memcpy(buffer, text, size);
    return buffer;
}

const char *qorInetToString(qorInetAddress *address) {
    if (address == nullptr) {
        record(kErrParam);
        return "";
    }
    char *out = address->text;
    size_t nameLength = strnlen(address->name, kNameChars);
    if (address->isName != 0 && address->isShortName != 0) {
        size_t n = nameLength < 6 ? nameLength : 6;
        out[0] = '@';
        std::memcpy(out + 1, address->name, n);
        out[1 + n] = '\0';
    } else if (address->isName != 0) {
        size_t n = nameLength < 127 ? nameLength : 127;
        std::memmove(out, address->name, n);
        out[n] = '\0';
    } else {
        ws::in_addr in{address->address};
        uint16_t port = hostOrderPorts() ? address->port : ws::ntohs(address->port);
        std::snprintf(out, 128, "%s:%d", ws::inet_ntoa(in), static_cast<int>(port));
    }
    return out;
}

int32_t qorInetLookup(const char *name, qorInetAddress *address, qorSocketCallback callback, void *userData) {
    if (!checkUp())
        return 1;
    if (name == nullptr || address == nullptr) {
        record(kErrParam);
        return 1;
    }
    if (lookupRegistered()) {
        record(QOR_SOCKET_ERR_ALREADY);
        return 1;
    }
    // The name may live in the record about to be zeroed.
    char nameCopy[kNameChars];
    size_t nameLength = strnlen(name, kNameChars - 1);
    std::memcpy(nameCopy, name, nameLength);
    nameCopy[nameLength] = '\0';
    std::memset(address, 0, sizeof *address);
    if (callback == nullptr)
        return lookupNow(nameCopy, address);
    ThreadRecord *me = threadGetCurrentRecord();
    tLookupCallback = callback;
    if (callbackRegisterForTarget(kDeviceSocket, kSocketCallbackIdCount, QOR_SOCKET_CB_LOOKUP,
                                  asRegistered(lookupDeliver), userData, false, lookupTarget(me)) != 0)
        return 1;
    if (lookupStart(nameCopy, address) != 0) {
        ErrorInternalSection internal;
        callbackUnregister(kDeviceSocket, kSocketCallbackIdCount, QOR_SOCKET_CB_LOOKUP, asRegistered(lookupDeliver),
                           lookupTarget(me));
        return 1;
    }
    return 0;
}

int32_t qorInetLookupCancel() {
    if (!checkUp())
        return 1;
    if (lookupRegistered()) {
        ErrorInternalSection internal;
        ThreadRecord *me = threadGetCurrentRecord();
        callbackUnregister(kDeviceSocket, kSocketCallbackIdCount, QOR_SOCKET_CB_LOOKUP, asRegistered(lookupDeliver),
                           lookupTarget(me));
    }
    lookupAdvance();
    return 0;
}

qorSocket qorSocketCreate(int32_t type, int32_t flags) {
    if (!checkUp())
        return 0;
    if (type != QOR_SOCKET_TCP && type != QOR_SOCKET_UDP) {
        record(kErrParam);
        return 0;
    }
    if (gActiveCount >= kSocketSlotCount) {
        record(kErrTooMany);
        return 0;
    }
    if (flags != 0 && flags != QOR_SOCKET_FLAG_DIRECT_CALLBACKS) {
        record(kErrUnsupported);
        return 0;
    }
    ws::SOCKET d = type == QOR_SOCKET_TCP ? ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0)
                                          : ws::socket(ws::AF_INET, ws::SOCK_DGRAM, ws::IPPROTO_UDP);
    if (d == ws::INVALID_SOCKET) {
        recordLibraryError();
        return 0;
    }
    SocketRecord *r = recordOpen(d, static_cast<uint8_t>(type));
    if (r == nullptr) {
        ws::closesocket(d);
        record(kErrTooMany);
        return 0;
    }
    if (flags == QOR_SOCKET_FLAG_DIRECT_CALLBACKS)
        r->callbacks = new SocketCallbackBlock{};
    return handleOf(r);
}

int32_t qorSocketClose(qorSocket handle) {
    if (!checkUp())
        return 1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return 1;
    {
        ErrorInternalSection internal;
        callbackUnregisterAll(kDeviceSocket, targetOf(handle));
    }
    recordClose(r);
    return 0;
}

int32_t qorSocketBind(qorSocket handle, const qorInetAddress *address, uint8_t reuseAddress) {
    if (!checkUp())
        return 1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return 1;
    if (r->boundOrConnected != 0) {
        record(kErrParam);
        return 1;
    }
    ws::sockaddr_in local = toSocketAddress(address);
    if (reuseAddress != 0) {
        int32_t on = 1;
        if (ws::setsockopt(descriptorOf(r), ws::SOL_SOCKET, ws::SO_REUSEADDR, reinterpret_cast<const char *>(&on),
                           sizeof on) != 0) {
            recordLibraryError();
            return 1;
        }
    }
    if (ws::bind(descriptorOf(r), asAddress(local), kAddressLength) != 0) {
        recordLibraryError();
        return 1;
    }
    r->boundOrConnected = 1;
    return 0;
}

int32_t qorSocketConnect(qorSocket handle, const qorInetAddress *address, qorSocketCallback callback, void *userData) {
    if (!checkUp())
        return 1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return 1;
    if (address == nullptr) {
        record(kErrParam);
        return 1;
    }
    if (callback != nullptr) {
        if (r->callbacks != nullptr) {
            r->callbacks->pairs[QOR_SOCKET_CB_CONNECT] = {callback, userData};
        } else {
            {
                ErrorInternalSection internal;
                callbackSocketSetForHandle(static_cast<int32_t>(handle), QOR_SOCKET_CB_CONNECT, nullptr, nullptr);
            }
            if (callbackSocketSetForHandle(static_cast<int32_t>(handle), QOR_SOCKET_CB_CONNECT, asRegistered(callback),
                                           userData) != 0)
                return 1;
        }
    }
    r->connectTarget = *address;
    r->connectPending = 1;
    r->connectUnreported = 1;
    return connectStep(r, true) == Step::kConnected ? 0 : 1;
}

int32_t qorSocketListen(qorSocket handle, int32_t backlog) {
    if (!checkUp())
        return 1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return 1;
    if (ws::listen(descriptorOf(r), static_cast<int16_t>(backlog)) != 0) {
        recordLibraryError();
        return 1;
    }
    r->listening = 1;
    return 0;
}

qorSocket qorSocketAccept(qorSocket listener, qorInetAddress *peer, qorSocketCallback callback, void *userData) {
    if (!checkUp())
        return 0;
    SocketRecord *r = recordOf(listener);
    if (r == nullptr)
        return 0;
    if (gActiveCount >= kSocketSlotCount) {
        record(kErrTooMany);
        return 0;
    }
    if (callback != nullptr && r->callbacks == nullptr) {
        ErrorInternalSection internal;
        callbackSocketSetForHandle(static_cast<int32_t>(listener), QOR_SOCKET_CB_ACCEPT, nullptr, nullptr);
    }
    ws::sockaddr_in from{};
    int length = kAddressLength;
    ws::SOCKET d = ws::accept(descriptorOf(r), asAddress(from), &length);
    if (d != ws::INVALID_SOCKET) {
        if (peer != nullptr)
            fromSocketAddress(from, peer);
        r->listening = 1;
        SocketRecord *accepted = recordOpen(d, QOR_SOCKET_TCP);
        if (accepted == nullptr) {
            ws::closesocket(d);
            record(kErrTooMany);
            return 0;
        }
        accepted->boundOrConnected = 1;
        return handleOf(accepted);
    }
    record(socketMapError(ws::WSAGetLastError()), kSeverityWouldBlock);
    if (callback != nullptr) {
        if (r->callbacks != nullptr)
            r->callbacks->pairs[QOR_SOCKET_CB_ACCEPT] = {callback, userData};
        else
            callbackSocketSetForHandle(static_cast<int32_t>(listener), QOR_SOCKET_CB_ACCEPT, asRegistered(callback),
                                       userData);
    }
    return 0;
}

namespace {
int32_t setCallback(qorSocket handle, int32_t id, qorSocketCallback callback, void *userData) {
    if (!checkUp())
        return 1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return 1;
    if (r->callbacks != nullptr) {
        r->callbacks->pairs[id] = {callback, callback != nullptr ? userData : nullptr};
        return 0;
    }
    if (callback == nullptr) {
        ErrorInternalSection internal;
        callbackSocketSetForHandle(static_cast<int32_t>(handle), id, nullptr, nullptr);
        return 0;
    }
    {
        ErrorInternalSection internal;
        callbackSocketSetForHandle(static_cast<int32_t>(handle), id, nullptr, nullptr);
    }
    return callbackSocketSetForHandle(static_cast<int32_t>(handle), id, asRegistered(callback), userData);
}

bool badBuffer(const void *buffer, int32_t length) { return length < 0 || (buffer == nullptr && length > 0); }
} // namespace

int32_t qorSocketReadable(qorSocket handle, qorSocketCallback callback, void *userData) {
    return setCallback(handle, QOR_SOCKET_CB_READABLE, callback, userData);
}

int32_t qorSocketWritable(qorSocket handle, qorSocketCallback callback, void *userData) {
    return setCallback(handle, QOR_SOCKET_CB_WRITABLE, callback, userData);
}

int32_t qorSocketRecv(qorSocket handle, void *buffer, int32_t length) {
    if (!checkUp())
        return -1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return -1;
    if (badBuffer(buffer, length)) {
        record(kErrParam);
        return -1;
    }
    if (r->connectPending != 0) {
        record(QOR_SOCKET_ERR_NOT_CONNECTED);
        return -1;
    }
    int n = ws::recv(descriptorOf(r), static_cast<char *>(buffer), length, 0);
    if (n < 0)
        recordLibraryError();
    return n;
}

int32_t qorSocketRecvFrom(qorSocket handle, void *buffer, int32_t length, int32_t, qorInetAddress *sender) {
    if (!checkUp())
        return -1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return -1;
    if (r->kind == QOR_SOCKET_TCP) {
        record(kErrUnsupported);
        return -1;
    }
    if (r->boundOrConnected == 0 || badBuffer(buffer, length)) {
        record(kErrParam);
        return -1;
    }
    ws::sockaddr_in from{};
    int fromLength = kAddressLength;
    int n = ws::recvfrom(descriptorOf(r), static_cast<char *>(buffer), length, 0, asAddress(from), &fromLength);
    if (n < 0) {
        recordLibraryError();
        return -1;
    }
    if (sender != nullptr)
        fromSocketAddress(from, sender);
    return n;
}

int32_t qorSocketSend(qorSocket handle, const void *bytes, int32_t length, int32_t) {
    if (!checkUp())
        return -1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return -1;
    if (badBuffer(bytes, length)) {
        record(kErrParam);
        return -1;
    }
    if (r->connectPending != 0) {
        record(QOR_SOCKET_ERR_NOT_CONNECTED);
        return -1;
    }
    int n = ws::send(descriptorOf(r), static_cast<const char *>(bytes), length, 0);
    if (n < 0)
        recordLibraryError();
    return n;
}

int32_t qorSocketSendTo(qorSocket handle, const void *bytes, int32_t length, int32_t, const qorInetAddress *to) {
    if (!checkUp())
        return -1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return -1;
    if (r->kind == QOR_SOCKET_TCP) {
        record(kErrUnsupported);
        return -1;
    }
    if (badBuffer(bytes, length) || to == nullptr) {
        record(kErrParam);
        return -1;
    }
    ws::sockaddr_in peer = toSocketAddress(to);
    int n = ws::sendto(descriptorOf(r), static_cast<const char *>(bytes), length, 0, asAddress(peer), kAddressLength);
    r->boundOrConnected = 1;
    if (n < 0)
        recordLibraryError();
    return n;
}

namespace {
int32_t nameOf(qorSocket handle, qorInetAddress *address, bool peer) {
    if (!checkUp())
        return 1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return 1;
    if (address == nullptr) {
        record(kErrParam);
        return 1;
    }
    ws::sockaddr_in name{};
    int length = kAddressLength;
    int rc = peer ? ws::getpeername(descriptorOf(r), asAddress(name), &length)
                  : ws::getsockname(descriptorOf(r), asAddress(name), &length);
    if (rc != 0) {
        recordLibraryError();
        return 1;
    }
    fromSocketAddress(name, address);
    return 0;
}
} // namespace

int32_t qorSocketGetLocalName(qorSocket handle, qorInetAddress *address) { return nameOf(handle, address, false); }
int32_t qorSocketGetPeerName(qorSocket handle, qorInetAddress *address) { return nameOf(handle, address, true); }

int32_t qorSocketGetInt(int32_t property) {
    if (!checkUp())
        return -1;
    switch (property) {
    case QOR_SOCKET_INT_MAX_SOCKETS:
        return kSocketSlotCount;
    case QOR_SOCKET_INT_DEVICE_101:
    case QOR_SOCKET_INT_DEVICE_102: {
        int32_t value = -1;
        if (deviceProviderInt(property == QOR_SOCKET_INT_DEVICE_101 ? 101 : 102, &value) != DeviceQuery::kAnswered) {
            record(kErrDevice);
            return -1;
        }
        return value;
    }
    case QOR_SOCKET_INT_AVAILABLE:
        return 1;
    default:
        record(kErrParam);
        return -1;
    }
}

const char *qorSocketGetString(int32_t property) {
    if (!checkUp())
        return "";
    if (property == QOR_SOCKET_STRING_EMPTY)
        return "";
    if (property != QOR_SOCKET_STRING_DOMAIN && property != QOR_SOCKET_STRING_HOST_NAME) {
        record(kErrParam);
        return "";
    }
    if (ws::gethostname(gStringBuffer, sizeof gStringBuffer) != 0) {
        gStringBuffer[0] = '\0';
        record(kErrParam);
        return "";
    }
    gStringBuffer[sizeof gStringBuffer - 1] = '\0';
    if (property == QOR_SOCKET_STRING_HOST_NAME)
        return gStringBuffer;
    ws::addrinfo *list = nullptr;
    if (ws::getaddrinfo(gStringBuffer, nullptr, nullptr, &list) != 0)
        return "";
    for (const ws::addrinfo *node = list; node != nullptr; node = node->ai_next) {
        if (node->ai_canonname == nullptr)
            continue;
        const char *dot = std::strchr(node->ai_canonname, '.');
        const char *domain = dot != nullptr ? dot + 1 : node->ai_canonname;
        std::snprintf(gStringBuffer, sizeof gStringBuffer, "%s", domain);
        break;
    }
    ws::freeaddrinfo(list);
    return gStringBuffer;
}

int32_t qorSocketOptSet(qorSocket handle, int32_t kind, const void *data, int32_t length) {
    if (handle < kSocketHandleBase || handle >= kSocketHandleBase + kSocketSlotCount || !gModule.live() ||
        gModule.state.inUse[handle - kSocketHandleBase] == 0) {
        record(kErrParam, kSeveritySevere);
        return 1;
    }
    int32_t level = 0;
    int32_t name = 0;
    if (data == nullptr || length <= 0 || !socketMapOption(kind, &level, &name)) {
        record(kErrParam);
        return 1;
    }
    const SocketRecord &r = gModule.state.records[handle - kSocketHandleBase];
    return ws::setsockopt(descriptorOf(&r), level, name, static_cast<const char *>(data), length) == 0 ? 0 : 1;
}

int32_t qorSocketOptGet(qorSocket handle, int32_t kind, void *data, int32_t *length) {
    if (handle < kSocketHandleBase || handle >= kSocketHandleBase + kSocketSlotCount || !gModule.live() ||
        gModule.state.inUse[handle - kSocketHandleBase] == 0) {
        record(kErrParam, kSeveritySevere);
        return 1;
    }
    int32_t level = 0;
    int32_t name = 0;
    if (data == nullptr || length == nullptr || *length <= 0 || !socketMapOption(kind, &level, &name)) {
        record(kErrParam);
        return 1;
    }
    const SocketRecord &r = gModule.state.records[handle - kSocketHandleBase];
    int size = *length;
    int rc = ws::getsockopt(descriptorOf(&r), level, name, static_cast<char *>(data), &size);
    if (rc != 0)
        return 1;
    *length = size;
    return 0;
}

} // extern "C"
