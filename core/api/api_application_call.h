// Calls into application code: the API lock is released (when the caller holds it) and the thread's call state
// saved for the length of the call, then both are restored.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

// Saves the calling thread's in-yield flag and current function and clears the flag, and releases the API
// lock when this thread holds it; `leave` retakes the lock (only if it was released here) and restores the
// saved values. When application code unwinds the thread instead (its exit), the lock is not retaken: the
// exit paths release it themselves.
class ApplicationCallScope {
public:
    ApplicationCallScope();
    ~ApplicationCallScope();
    void leave();
    ApplicationCallScope(const ApplicationCallScope &) = delete;
    ApplicationCallScope &operator=(const ApplicationCallScope &) = delete;

private:
    bool hadState_ = false;
    uint8_t savedInYield_ = 0;
    void *savedFunction_ = nullptr;
    bool released_ = false;
    bool done_ = false;
};

// Calls application code with the API lock released (when held) and the thread's call state saved.
template <class R, class... P, class... A> R callbackInvokeApplication(R (*function)(P...), A &&...args) {
    ApplicationCallScope scope;
    if constexpr (std::is_void_v<R>) {
        function(std::forward<A>(args)...);
        scope.leave();
    } else {
        R result = function(std::forward<A>(args)...);
        scope.leave();
        return result;
    }
}
