// The network stand-ins' reactor: one epoll thread that watches every socket descriptor of the process and
// runs a one-shot callback when a descriptor becomes readable or writable. Callbacks are short: they do the
// non-blocking system call and end an operation (whose handlers then run on the task pool). A socket's owner
// keeps its descriptor under its own lock and clears it before closing, so a callback that runs late finds no
// descriptor and does nothing; the owner stops its watch before it closes the descriptor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace net::detail {

class Watch {
public:
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;
    ~Watch();

    // Runs fn once on the reactor thread when the descriptor becomes readable (or fails, or its peer closes);
    // replaces a callback still waiting.
    void whenReadable(std::function<void()> fn);
    // The same for writable.
    void whenWritable(std::function<void()> fn);
    // Drops the waiting callbacks and forgets the descriptor; a callback already running goes on. Call before
    // the descriptor is closed.
    void stop();

private:
    friend class Reactor;
    Watch(int fd, std::uint64_t id) : fd_(fd), id_(id) {}
    void fire(std::uint32_t events);
    void rearm(); // under mutex_

    const int fd_;
    const std::uint64_t id_;
    std::mutex mutex_;
    std::function<void()> readable_; // guarded by mutex_
    std::function<void()> writable_; // guarded by mutex_
    bool stopped_ = false;           // guarded by mutex_
};

// Registers a descriptor with the reactor; null when it cannot be watched.
std::shared_ptr<Watch> watchDescriptor(int fd);

} // namespace net::detail
