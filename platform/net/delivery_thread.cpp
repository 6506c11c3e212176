// The delivery thread: poll on the descriptor and on an event descriptor that stop() signals. The stop flag and
// the event descriptor are shared with the thread, so a thread left to end on its own needs nothing else.
#include "platform/net/delivery_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/rt/thread_name.h"

namespace net::detail {

struct DeliveryThread::Shared {
    explicit Shared(int w) : wake(w) {}
    ~Shared() { ::close(wake); }
    const int wake;
    std::atomic<bool> stopping{false};
};

bool DeliveryThread::start(int fd, std::function<void()> onReadable, const char *threadName) {
    if (thread_.joinable() || fd < 0)
        return false;
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return false;
    auto shared = std::make_shared<Shared>(wake);
    try {
        thread_ = std::thread([fd, shared, onReadable = std::move(onReadable), name = std::string(threadName)] {
            platformNameCurrentThread(name.c_str());
            while (!shared->stopping.load()) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {shared->wake, POLLIN, 0}};
                int n = ::poll(fds, 2, -1);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                if (fds[1].revents || shared->stopping.load() || (fds[0].revents & POLLNVAL))
                    break;
                if (fds[0].revents)
                    onReadable();
            }
        });
    } catch (...) {
        return false;
    }
    shared_ = std::move(shared);
    return true;
}

void DeliveryThread::stop() {
    if (!thread_.joinable())
        return;
    shared_->stopping.store(true);
    std::uint64_t one = 1;
    (void)::write(shared_->wake, &one, sizeof one);
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
    shared_.reset();
}

} // namespace net::detail
