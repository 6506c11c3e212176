// The library's start count, per-thread state, sleep and event gate.
#include "tools/winrtsock/winrtsock/src/SocketLib.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/rt/exceptions.h"
#include "platform/win32/event.h"
#include "platform/win32/fibre_local.h"
#include "platform/win32/handle.h"

namespace winrtsock {
namespace {

constexpr std::uint32_t kIanaEthernet = 6;
constexpr std::uint32_t kIanaPpp = 23;
constexpr std::uint32_t kIanaWireless = 71;

std::atomic<std::int64_t> gStartCount{0};
// The slot of each thread's state. It is taken on first need and kept: the last error outlives a clean-up
// (WSAGetLastError after WSACleanup, 10093 before any start), and a freed slot would strand the states of the
// threads still holding one.
std::atomic<DWORD> gStateSlot{FLS_OUT_OF_INDEXES};
std::atomic<HANDLE> gSleepEvent{nullptr};
std::atomic<SocketSleepFunction> gSleepFunction{nullptr};

// Events on their way to a callback, over all threads, and this thread's share of them.
std::atomic<int> gEventsInFlight{0};
thread_local int tEventsInFlight = 0;

void freeHostAddresses(hostent &host) {
    if (!host.h_addr_list)
        return;
    for (int i = 0; i <= kMaxHostAddresses; ++i) {
        delete[] host.h_addr_list[i];
        host.h_addr_list[i] = nullptr;
    }
}

void freeThreadState(void *value) {
    auto *state = static_cast<SocketThreadState *>(value);
    freeHostAddresses(state->host);
    delete[] state->host.h_addr_list;
    delete[] state->host.h_name;
    delete state;
}

DWORD stateSlot() {
    DWORD slot = gStateSlot.load(std::memory_order_acquire);
    if (slot != FLS_OUT_OF_INDEXES)
        return slot;
    DWORD fresh = FlsAlloc(freeThreadState);
    if (fresh == FLS_OUT_OF_INDEXES)
        return FLS_OUT_OF_INDEXES;
    if (gStateSlot.compare_exchange_strong(slot, fresh, std::memory_order_acq_rel))
        return fresh;
    FlsFree(fresh); // another thread was first
    return slot;
}

// A state for threads that cannot have one of their own (no slot, no memory): errors still have a place.
SocketThreadState &fallbackState() {
    static thread_local SocketThreadState state{};
    return state;
}

} // namespace

bool socketLibStartup() {
    rt::ComPtr<IConnectionProfile> profile = socketLibInternetProfile();
    if (!profile)
        return false;
    rt::ComPtr<INetworkAdapter> adapter;
    std::uint32_t type = 0;
    if (FAILED(profile->get_NetworkAdapter(adapter.put())) || !adapter || FAILED(adapter->get_IanaInterfaceType(&type)))
        return false;
    if (type != kIanaEthernet && type != kIanaPpp && type != kIanaWireless)
        return false;
    stateSlot();
    std::int64_t n = gStartCount.load();
    while (!gStartCount.compare_exchange_weak(n, n + 1)) {
    }
    return true;
}

void socketLibCleanup() {
    std::int64_t n = gStartCount.load();
    do {
        if (n <= 0)
            return;
    } while (!gStartCount.compare_exchange_weak(n, n - 1));
    if (n - 1 != 0)
        return;
    // The last clean-up: events already on their way finish before it returns (but not one this thread is in).
    int inFlight;
    while ((inFlight = gEventsInFlight.load()) > tEventsInFlight)
        gEventsInFlight.wait(inFlight);
}

bool socketLibIsStarted() { return gStartCount.load() != 0; }

bool socketLibEnterEvent() {
    gEventsInFlight.fetch_add(1);
    ++tEventsInFlight;
    if (socketLibIsStarted())
        return true;
    socketLibLeaveEvent();
    return false;
}

void socketLibLeaveEvent() {
    --tEventsInFlight;
    gEventsInFlight.fetch_sub(1);
    gEventsInFlight.notify_all();
}

SocketThreadState *socketLibThreadState() {
    DWORD slot = stateSlot();
    if (slot == FLS_OUT_OF_INDEXES)
        return &fallbackState();
    if (auto *state = static_cast<SocketThreadState *>(FlsGetValue(slot)))
        return state;
    auto *state = new (std::nothrow) SocketThreadState{};
    char **addresses = state ? new (std::nothrow) char *[kMaxHostAddresses + 1]() : nullptr;
    if (!addresses || !FlsSetValue(slot, state)) {
        delete[] addresses;
        delete state;
        return &fallbackState();
    }
    state->host.h_addr_list = addresses;
    state->host.h_addrtype = static_cast<std::int16_t>(AF_INET);
    state->host.h_length = 4;
    return state;
}

int socketLibGetLastError() { return socketLibThreadState()->lastError; }
void socketLibSetLastError(int code) { socketLibThreadState()->lastError = code; }
hostent *socketLibHostent() { return &socketLibThreadState()->host; }
char *socketLibNtoaBuffer() { return socketLibThreadState()->ntoaBuffer; }
int socketLibGetErrno() { return socketLibThreadState()->errnoValue; }
void socketLibSetErrno(int value) { socketLibThreadState()->errnoValue = value; }

rt::ComPtr<IVectorView<IHostName *>> socketLibHostNames() {
    rt::ComPtr<IVectorView<IHostName *>> names;
    if (FAILED(net::NetworkInformation::GetHostNames(names.put())))
        return nullptr;
    return names;
}

rt::ComPtr<IConnectionProfile> socketLibInternetProfile() {
    rt::ComPtr<IConnectionProfile> profile;
    if (FAILED(net::NetworkInformation::GetInternetConnectionProfile(profile.put())))
        return nullptr;
    return profile;
}

void socketLibSleep(int ms) {
    if (SocketSleepFunction replaced = gSleepFunction.load()) {
        replaced(ms);
        return;
    }
    if (ms <= 0)
        return;
    HANDLE event = gSleepEvent.load(std::memory_order_acquire);
    if (!event) {
        HANDLE fresh = CreateEventExW(nullptr, nullptr, CREATE_EVENT_MANUAL_RESET, 0);
        if (!fresh)
            return;
        if (gSleepEvent.compare_exchange_strong(event, fresh, std::memory_order_acq_rel))
            event = fresh;
        else
            CloseHandle(fresh); // another thread made it first
    }
    WaitForSingleObjectEx(event, static_cast<DWORD>(ms), FALSE);
}

SocketSleepFunction socketLibSetSleepFunction(SocketSleepFunction sleep) { return gSleepFunction.exchange(sleep); }

} // namespace winrtsock
