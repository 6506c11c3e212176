// The task library's non-template parts: cancellation state, tasks over actions, the one-shot timer.
#include "platform/rt/task.h"

namespace rt {

std::exception_ptr exceptionFromHResult(HRESULT hr) {
    try {
        // Throwing and catching is how the code becomes an exception_ptr. A success code is
        // replaced by E_FAIL, so there is a failure to throw.
        throwHResult(FAILED(hr) ? hr : E_FAIL);
    } catch (...) {
        return std::current_exception();
    }
}

namespace detail {

bool CancelState::isCanceled() const {
    std::lock_guard lock(mutex_);
    return canceled_;
}

std::uint64_t CancelState::add(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        // The flag is tested and the callback stored under one lock, so a concurrent cancel()
        // either finds it in the list or has already set the flag and leaves it to run below.
        if (!canceled_) {
            std::uint64_t id = next_++;
            fns_.emplace_back(id, std::move(fn));
            return id;
        }
    }
    // Runs after the lock is released, so the callback may use this state again without
    // deadlocking.
    fn();
    return 0;
}

void CancelState::remove(std::uint64_t id) {
    std::function<void()> dropped; // destroyed outside the lock
    // Declared after `dropped` and therefore destroyed before it: the mutex is released before the
    // callback's captures are.
    std::lock_guard lock(mutex_);
    for (auto it = fns_.begin(); it != fns_.end(); ++it) {
        if (it->first == id) {
            dropped = std::move(it->second);
            fns_.erase(it);
            break;
        }
    }
}

void CancelState::cancel() {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> fns;
    {
        std::lock_guard lock(mutex_);
        if (canceled_)
            return;
        canceled_ = true;
        // Taking the whole list makes each callback run at most once, and lets them run unlocked
        // below. From here on remove() finds nothing to withdraw.
        fns.swap(fns_);
    }
    for (auto &entry : fns)
        entry.second();
}

} // namespace detail

Task<void> createTask(ComPtr<IAsyncAction> action, CancellationToken token) {
    auto state = std::make_shared<detail::TaskState<void>>();
    if (!action) {
        state->setException(exceptionFromHResult(E_POINTER));
        return Task<void>(state);
    }
    auto link = std::make_shared<detail::TokenLink>();
    link->token = token;
    auto handler = makeDelegate<IAsyncActionCompletedHandler>([state, link](IAsyncAction *op, AsyncStatus status) {
        link->detach();
        if (status == AsyncStatus::Completed)
            state->setValue(detail::Unit{});
        else if (status == AsyncStatus::Canceled)
            state->setCanceled();
        else
            state->setException(exceptionFromHResult(detail::operationError(op)));
    });
    HRESULT hr = handler ? action->put_Completed(handler.get()) : E_OUTOFMEMORY;
    // The handler may already have run by now if the action ended early. The link is attached only
    // afterwards, and attach() then sees its ended flag and withdraws the registration.
    if (FAILED(hr))
        state->setException(exceptionFromHResult(hr));
    else
        link->attach(action.get());
    return Task<void>(state);
}

bool OneShotTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
    // The flag is never cleared, so one caller wins and a timer that has fired or been cancelled
    // cannot be started again.
    if (started_.exchange(true))
        return false;
    timer_.store(taskPoolRunAfterCancellable(delay, std::move(fire)));
    return true;
}

// The exchange hands a stored timer id to the pool at most once, even when the destructor follows
// an explicit cancel.
bool OneShotTimer::cancel() { return taskPoolCancel(timer_.exchange(0)); }

} // namespace rt
