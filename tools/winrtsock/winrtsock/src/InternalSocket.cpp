// Events of the socket objects, and what the classes share.
#include "tools/winrtsock/winrtsock/src/InternalSocket.h"

#include <vector>

#include "platform/net/socket_error.h"
#include "tools/winrtsock/winrtsock/src/SocketLib.h"

namespace winrtsock {
namespace {

// The sockets whose events this thread is delivering, innermost last.
thread_local std::vector<const ISocket *> tDelivering;

} // namespace

InternalSocketConnectionStatus statusFromFailure(HRESULT failure) {
    switch (net::SocketError::GetStatus(failure)) {
    case SocketErrorStatus::ConnectionTimedOut:
        return TimedOut;
    case SocketErrorStatus::ConnectionRefused:
        return Refused;
    case SocketErrorStatus::UnreachableHost:
        return Unreachable;
    default:
        return Disconnected;
    }
}

ISocket::~ISocket() = default;

// The event counts itself before it reads the flags, while BeginClose and Silence set their flag
// before they read the count. So an event either sees the flag and stops, or is seen and waited
// for; testing first would let one slip between.
void ISocket::Notify(int bits) {
    // Counted in flight until it has left the callback, however it leaves.
    struct InFlight {
        std::atomic<int> &count;
        explicit InFlight(std::atomic<int> &c) : count(c) { count.fetch_add(1); }
        ~InFlight() {
            count.fetch_sub(1);
            count.notify_all();
        }
    } inFlight(eventsInFlight_);
    // The bits must equal FD_CLOSE to pass a closing socket: FD_CLOSE joined with another bit is
    // stopped too.
    if (silenced_.load() || (closing_.load() && bits != FD_CLOSE) || !socketLibEnterEvent())
        return;
    struct Entered {
        const ISocket *socket;
        explicit Entered(const ISocket *s) : socket(s) { tDelivering.push_back(s); }
        ~Entered() {
            tDelivering.pop_back();
            socketLibLeaveEvent();
        }
    } entered(this);
    SocketEventCallback callback;
    int mask;
    {
        // Copied under the lock and called outside it, so a callback may itself call
        // SetEventCallback without deadlock.
        std::lock_guard lock(eventMutex_);
        callback = eventCallback_;
        mask = eventMask_;
    }
    if (callback && (mask & bits) == bits)
        callback(this, bits);
}

void ISocket::SetEventCallback(SocketEventCallback callback, int mask) {
    std::lock_guard lock(eventMutex_);
    eventCallback_ = callback;
    eventMask_ = mask;
}

int ISocket::GetEventMask() const {
    std::lock_guard lock(eventMutex_);
    return eventMask_;
}

SocketEventCallback ISocket::GetEventCallback() const {
    std::lock_guard lock(eventMutex_);
    return eventCallback_;
}

void ISocket::BeginClose() {
    closing_.store(true);
    WaitForEventsInFlight();
}

void ISocket::Silence() {
    silenced_.store(true);
    WaitForEventsInFlight();
}

// A thread that closes from inside a callback would wait for itself, so its own deliveries of this
// socket are left out. With three in flight, one of them this thread's, own is 1 and the loop
// waits until the count falls to 1.
void ISocket::WaitForEventsInFlight() {
    int own = 0;
    for (const ISocket *s : tDelivering)
        own += s == this ? 1 : 0;
    int inFlight;
    while ((inFlight = eventsInFlight_.load()) > own)
        eventsInFlight_.wait(inFlight);
}

int parsePortText(std::u16string_view text) {
    // At most five digits keep v within 99999, so it cannot overflow. "00080" gives 80; "70000"
    // gives 0, as a real "0" does.
    if (text.empty() || text.size() > 5)
        return 0;
    int v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return 0;
        v = v * 10 + (c - u'0');
    }
    return v > 65535 ? 0 : v;
}

} // namespace winrtsock
