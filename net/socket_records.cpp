// The sockets device's records: the slot tables around the library's descriptors, opening and closing a
// record, and the small helpers every file of the device calls (error records, handles, addresses).
#include <cstring>

#include "core/api/api_modules.h"
#include "core/api/api_yield_pending.h"
#include "core/device/device_front_end.h"
#include "core/device/device_properties.h"
#include "core/threads/thread_parking.h"
#include "net/socket_internal.h"

namespace socket_internal {

ModuleStateBlock<SocketDeviceState> gModule{kBlockSockets, {}};

// Open records in the order they were opened.
SocketRecord *gActive[kSocketSlotCount];
int32_t gActiveCount = 0;
// Bumped on every open of a slot, so a walk can tell a record closed and opened again from the one it saw.
uint32_t gSerial[kSocketSlotCount];

WorkingList *gDispatch = nullptr;

char gStringBuffer[64];
int32_t gNoDelay = -1;

void record(int32_t code, int32_t severity) { errorRecord(kDeviceSocket, code, severity); }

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

void socketWakeMainLoop(ws::ISocket *, int) { threadWakeThreads(kWakeAllThreads); }

// Every change that can leave something to poll (a socket opened, a lookup started or abandoned) sets the bit
// itself, so a clear bit with no socket open stays clear: a poll with nothing to do costs a load, not the
// lookup lock and an atomic write.
void pollBitUpdate() {
    const bool set = yieldPendingHas(kYieldPendingPoll);
    if (gActiveCount > 0) {
        if (!set)
            yieldPendingSet(kYieldPendingPoll);
    } else if (set && !lookupWaiting()) {
        yieldPendingClear(kYieldPendingPoll);
    }
}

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
    pollBitUpdate();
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
    pollBitUpdate();
}

} // namespace socket_internal
