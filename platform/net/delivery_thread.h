// A thread that waits for a descriptor to become readable and then runs a callback, one call at a time, until
// stopped: the serial delivery of a datagram socket's messages and of a listener's connections. The callback
// may block (an event handler waiting for its consumer); meanwhile nothing more is taken from the descriptor.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace net::detail {

class DeliveryThread {
public:
    DeliveryThread() = default;
    DeliveryThread(const DeliveryThread &) = delete;
    DeliveryThread &operator=(const DeliveryThread &) = delete;
    ~DeliveryThread() { stop(); }

    // False when the thread cannot be made or is running already.
    bool start(int fd, std::function<void()> onReadable, const char *threadName);
    // Ends the loop. From another thread: waits for a callback still running, then for the thread. From inside
    // the callback: the thread ends once the callback has returned, and touches nothing of this object.
    void stop();
    bool running() const { return thread_.joinable(); }

private:
    struct Shared;
    std::thread thread_;
    std::shared_ptr<Shared> shared_;
};

} // namespace net::detail
