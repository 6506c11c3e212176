// The epoll reactor: watches are found by number, so a late event for a stopped watch finds nothing.
#include "platform/net/reactor.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/rt/thread_name.h"

namespace net::detail {

// Connects epoll readiness to the one-shot callbacks stored in each Watch. A Watch arms its
// descriptor with the events it waits for; the reactor thread receives an event, turns its number
// into a live Watch and calls fire, which takes the callbacks out under the watch's lock and runs
// them after releasing it. The map holds weak references, so registration does not keep a watch
// alive. Reactor and Watch have separate mutexes, and the reactor's is not held while a callback
// runs.
class Reactor {
public:
    static Reactor &instance() {
        static Reactor *r = new Reactor; // never destroyed: its thread runs until the process ends
        return *r;
    }

    std::shared_ptr<Watch> add(int fd) {
        if (epoll_ < 0 || fd < 0)
            return nullptr;
        std::lock_guard lock(mutex_);
        // Numbers start at 1 and are not reused, so a descriptor number the kernel hands out again
        // still gets a new identity.
        const std::uint64_t id = ++next_;
        std::shared_ptr<Watch> w(new Watch(fd, id));
        epoll_event ev{};
        // No events are asked for yet; whenReadable and whenWritable arm the descriptor later
        // through modify.
        ev.events = EPOLLONESHOT;
        ev.data.u64 = id;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0)
            return nullptr;
        watches_[id] = w;
        return w;
    }

    // Takes no reactor lock, since rearm calls it with the watch's mutex_ held. EPOLL_CTL_MOD
    // checks readiness afresh, so data that came before the call still raises an event.
    void modify(int fd, std::uint64_t id, std::uint32_t events) {
        epoll_event ev{};
        ev.events = events | EPOLLONESHOT;
        ev.data.u64 = id;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
    }

    void remove(int fd, std::uint64_t id) {
        epoll_event ev{};
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, &ev);
        std::lock_guard lock(mutex_);
        watches_.erase(id);
    }

private:
    Reactor() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        // Without an epoll descriptor no thread starts, and add returns null for every descriptor.
        if (epoll_ >= 0)
            std::thread([this] { run(); }).detach();
    }

    void run() {
        platformNameCurrentThread("qorNetReactor");
        epoll_event events[64];
        for (;;) {
            // Up to 64 events are taken per round; further ready descriptors are reported by the
            // next call.
            int n = ::epoll_wait(epoll_, events, 64, -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            for (int i = 0; i < n; ++i) {
                // Declared outside the lock's block: if this turns out to be the last reference,
                // ~Watch calls remove, which locks mutex_ again.
                std::shared_ptr<Watch> w;
                const std::uint64_t key = events[i].data.u64; // epoll_event is packed: no reference into it
                {
                    std::lock_guard lock(mutex_);
                    auto it = watches_.find(key);
                    if (it != watches_.end())
                        w = it->second.lock();
                }
                if (w)
                    w->fire(events[i].events);
            }
        }
    }

    const int epoll_;
    std::mutex mutex_;
    std::uint64_t next_ = 0;                                          // guarded by mutex_
    std::unordered_map<std::uint64_t, std::weak_ptr<Watch>> watches_; // guarded by mutex_
};

Watch::~Watch() { stop(); }

void Watch::whenReadable(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (stopped_)
        return;
    readable_ = std::move(fn);
    rearm();
}

void Watch::whenWritable(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (stopped_)
        return;
    writable_ = std::move(fn);
    rearm();
}

// May be called repeatedly, and the destructor calls it as well. Once stopped, a watch ignores new
// callbacks and late events.
void Watch::stop() {
    std::function<void()> r, w; // destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
        r = std::move(readable_);
        w = std::move(writable_);
    }
    Reactor::instance().remove(fd_, id_);
}

// Names both directions each time because EPOLL_CTL_MOD replaces the whole mask; arming only the
// new one would lose the other.
void Watch::rearm() {
    std::uint32_t events = 0;
    if (readable_)
        events |= EPOLLIN | EPOLLRDHUP;
    if (writable_)
        events |= EPOLLOUT;
    Reactor::instance().modify(fd_, id_, events);
}

void Watch::fire(std::uint32_t events) {
    std::function<void()> r, w;
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        // An error or hang-up wakes both directions, so that each callback's system call can find
        // out what happened.
        const bool failed = events & (EPOLLERR | EPOLLHUP);
        if (readable_ && (failed || (events & (EPOLLIN | EPOLLRDHUP)))) {
            r = std::move(readable_);
            // A moved-from std::function has an unspecified state, so it is emptied explicitly for
            // the tests that follow.
            readable_ = nullptr;
        }
        if (writable_ && (failed || (events & EPOLLOUT))) {
            w = std::move(writable_);
            writable_ = nullptr;
        }
        // The one-shot event disarmed the descriptor for both directions. If both wait and only
        // EPOLLIN comes, the reader runs and the writer is armed again here.
        if (readable_ || writable_)
            rearm();
    }
    // Run without the lock, so a callback may register itself again or stop the watch. A writer
    // already taken out still runs after the reader has stopped it.
    if (r)
        r();
    if (w)
        w();
}

std::shared_ptr<Watch> watchDescriptor(int fd) { return Reactor::instance().add(fd); }

} // namespace net::detail
