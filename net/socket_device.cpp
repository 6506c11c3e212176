// The sockets device's module: error codes mapped to device codes, start and stop, the socket poll every yield
// runs, and the small queries the rest of the runtime asks of the device.
#include <cstring>

#include "core/api/api_module_ops.h"
#include "core/api/api_yield_pending.h"
#include "core/config/config_settings.h"
#include "core/device/device_front_end.h"
#include "core/device/device_properties.h"
#include "net/socket_internal.h"
#include "net/usage_report.h"

using namespace socket_internal;

// Both numberings end in the same device codes, so 140 and 10035 each give 1000. Distinct codes
// can share a result: 10053 and 10054 are both 1007. A code without a case, such as 10050, gives
// 0.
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

int32_t socketInit() {
    // Claimed before the library starts and released again if that fails, so a failed start does
    // not leave the module claimed.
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
    // Set only once the library runs, since socketHostName ends in gethostname; socketTerminate
    // withdraws it before anything else.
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
    // A callback may stop the device from inside socketPoll. Nulling the entries makes polls still
    // on the stack skip the rest of their lists.
    for (WorkingList *list = gDispatch; list != nullptr; list = list->outer)
        for (int32_t i = 0; i < list->count; ++i)
            list->entries[i].record = nullptr;
    std::memset(gActive, 0, sizeof gActive);
    gActiveCount = 0;
    yieldPendingClear(kYieldPendingPoll);
    // The sockets above must be closed while the library is still up. The module is released last
    // because `s` refers to its state.
    ws::WSACleanup();
    gModule.release();
}

void socketPoll() {
    if (!up()) {
        record(kErrDown);
        return;
    }
    // However the poll ends (callbacks may open and close sockets), the yield's poll bit says what is left.
    struct PollBitAfter {
        ~PollBitAfter() { pollBitUpdate(); }
    } pollBitAfter;
    lookupDeliverFinished();

    WorkingList work{};
    DispatchScope scope(work);
    // Walk a copy: connect callbacks may close and open sockets.
    SocketRecord *snapshot[kSocketSlotCount];
    uint32_t serials[kSocketSlotCount];
    int32_t count = gActiveCount;
    for (int32_t i = 0; i < count; ++i) {
        snapshot[i] = gActive[i];
        // A slot can be closed and reused during the walk, so the serial is kept beside the
        // pointer to tell the two sockets apart.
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
        // Value 1 asks for readability, which on a listening socket means a waiting connection,
        // and 2 for writability. A listener with a writable callback asks for 3; a socket that
        // wants neither stays out of the select.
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
        // The writable callback may have closed the socket, so the entry's record is tested again
        // before it is used.
        if (e.record == nullptr || (found & 1) == 0)
            continue;
        if (e.record->listening != 0) {
            // Cleared before the callback, because a successful qorSocketAccept inside it sets the
            // flag again; clearing afterwards would undo that and stop further accept callbacks.
            e.record->listening = 0;
            fire(e.record, QOR_SOCKET_CB_ACCEPT, nullptr, 0);
            if (e.record == nullptr)
                continue;
        }
        fire(e.record, QOR_SOCKET_CB_READABLE, nullptr, 0);
    }
}

// Does nothing for a handle out of range, a slot not in use or a socket without direct callbacks.
// Unmarked, a direct callback goes through callbackInvokeApplication instead.
void socketMarkRuntimeOwned(qorSocket handle) {
    if (handle < kSocketHandleBase || handle >= kSocketHandleBase + kSocketSlotCount || !gModule.live())
        return;
    SocketRecord &r = gModule.state.records[handle - kSocketHandleBase];
    if (gModule.state.inUse[handle - kSocketHandleBase] != 0 && r.callbacks != nullptr)
        r.callbacks->runtimeOwned = true;
}

// When records hold network order, port 80 (0x0050) is stored as 0x5000 on a little-endian
// machine.
uint16_t socketPortField(uint16_t port) { return hostOrderPorts() ? port : ws::htons(port); }

int32_t socketOpenCount() { return up() ? gActiveCount : 0; }

bool socketLookupThreadsRunning() { return gLookupThreads.load(std::memory_order_acquire) != 0; }

// The text sits in the buffer that qorSocketGetString uses for its answers, so a later call can
// overwrite it.
const char *socketHostName() { return qorSocketGetString(QOR_SOCKET_STRING_HOST_NAME); }

extern const DeviceModuleOps kSocketModule{
    .start = socketInit,
    .stop = socketTerminate,
    .yieldPoll = socketPoll,
    .beforeMain = analyticsStart,
};
