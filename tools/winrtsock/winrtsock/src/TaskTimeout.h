// Blocking sends and receives bounded by a time-out: the operation's task races a one-shot timer, the first to
// finish decides, and an expired timer cancels the operation through its cancellation source.
#pragma once

#include <atomic>
#include <memory>

#include "platform/rt/task.h"

namespace winrtsock {

// A task that completes when a one-shot timer of `ms` milliseconds fires; cancelling the timer first leaves it
// never completing (and frees it).
rt::Task<void> taskCompleteAfter(int ms, const std::shared_ptr<rt::OneShotTimer> &timer);

// Races `task` against a timer of `ms` milliseconds (no timer for 0 or less). When the timer wins, `source` is
// cancelled; when the task wins, the timer is withdrawn. Returns the task raced, whose continuation the caller
// then waits for.
template <class T> rt::Task<T> taskCancelAfterTimeout(rt::Task<T> task, rt::CancellationTokenSource source, int ms) {
    if (ms <= 0)
        return task;
    auto decided = std::make_shared<std::atomic<bool>>(false);
    auto timer = std::make_shared<rt::OneShotTimer>();
    rt::Task<void> expiry = taskCompleteAfter(ms, timer);
    task.then([decided, timer](rt::Task<T>) {
        if (!decided->exchange(true))
            timer->cancel();
        return true;
    });
    expiry.then([decided, source](rt::Task<void>) {
        if (!decided->exchange(true))
            source.cancel();
        return false;
    });
    return task;
}

} // namespace winrtsock
