/*
 * Implements events as a flag guarded by a mutex, with a condition variable for the waiters.
 * Setting and resetting first turn the handle back into an event by a checked cast, so another
 * kind of object gives FALSE. A wait returns once the flag is set or the time is up.
 */
#include "platform/win32/event.h"

#include <condition_variable>
#include <mutex>

#include "platform/win32/wait_deadline.h"

namespace {

class Event final : public KernelObject {
public:
    Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

    DWORD wait(DWORD milliseconds) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!waitWithTimeout(signalled_, lock, milliseconds, [this] { return set_; }))
            return WAIT_TIMEOUT;
        // Cleared under the lock that saw it set, so one signal passes one waiter. Two sets before
        // a wait count as one.
        if (!manualReset_)
            set_ = false;
        return WAIT_OBJECT_0;
    }

    void set() {
        std::lock_guard<std::mutex> guard(mutex_);
        set_ = true;
        if (manualReset_)
            signalled_.notify_all();
        else
            signalled_.notify_one();
    }

    void reset() {
        std::lock_guard<std::mutex> guard(mutex_);
        set_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    const bool manualReset_;
    bool set_; // guarded by mutex_
};

Event *eventFrom(HANDLE handle) { return dynamic_cast<Event *>(kernelObjectFromHandle(handle)); }

} // namespace

HANDLE CreateEventExW(void *, LPCWSTR, DWORD flags, DWORD) {
    return new Event((flags & CREATE_EVENT_MANUAL_RESET) != 0, (flags & CREATE_EVENT_INITIAL_SET) != 0);
}

BOOL SetEvent(HANDLE event) {
    Event *object = eventFrom(event);
    if (object == nullptr)
        return FALSE;
    object->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    Event *object = eventFrom(event);
    if (object == nullptr)
        return FALSE;
    object->reset();
    return TRUE;
}
