// A small task library over asynchronous operations: tasks with continuations on the platform's thread pool,
// cancellation tokens, completion events and cancellable one-shot timers.
//
//   rt::CancellationTokenSource cts;
//   rt::Task<std::uint32_t> load = rt::createTask(reader->LoadAsync(n), cts.token());
//   rt::Task<bool> done = load.then([](rt::Task<std::uint32_t> t) { return !t.isCanceled(); });
//   done.wait();
//
// A task ends once: with a value, with an exception or cancelled. Continuations take the task they follow and
// run on the pool once it has ended (at once, on the pool, when it already has); a continuation's result, its
// exception or a TaskCanceledException it lets through end the continuation's own task. Nothing here blocks a
// pool thread; only wait() and get() block, and only the caller's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/rt/async_operation.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/delegate.h"
#include "platform/rt/exceptions.h"
#include "platform/rt/task_pool.h"

namespace rt {

// What get() throws for a cancelled task.
class TaskCanceledException : public std::exception {
public:
    const char *what() const noexcept override { return "task canceled"; }
};

// The exception a failure code stands for, ready to be rethrown.
std::exception_ptr exceptionFromHResult(HRESULT hr);

namespace detail {

class CancelState {
public:
    bool isCanceled() const;
    // Registers fn; runs it at once, and gives 0, when the state is already cancelled.
    std::uint64_t add(std::function<void()> fn);
    void remove(std::uint64_t id);
    void cancel();

private:
    mutable std::mutex mutex_;
    bool canceled_ = false;                                            // guarded by mutex_
    std::uint64_t next_ = 1;                                           // guarded by mutex_
    std::vector<std::pair<std::uint64_t, std::function<void()>>> fns_; // guarded by mutex_
};

struct Unit {};
template <class T> using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <class T> class TaskState : public std::enable_shared_from_this<TaskState<T>> {
public:
    using Continuation = std::function<void(std::shared_ptr<TaskState<T>>)>;

    bool setValue(Stored<T> value) {
        return end([&] { value_.emplace(std::move(value)); });
    }
    bool setException(std::exception_ptr error) {
        return end([&] { error_ = std::move(error); });
    }
    bool setCanceled() {
        return end([&] { canceled_ = true; });
    }

    void addContinuation(Continuation c) {
        {
            std::lock_guard lock(mutex_);
            if (!done_) {
                continuations_.push_back(std::move(c));
                return;
            }
        }
        auto self = this->shared_from_this();
        taskPoolRun([self, c = std::move(c)] { c(self); });
    }

    bool isDone() const {
        std::lock_guard lock(mutex_);
        return done_;
    }
    bool isCanceled() const {
        std::lock_guard lock(mutex_);
        return done_ && canceled_;
    }
    void wait() const {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return done_; });
    }
    bool waitFor(std::chrono::milliseconds limit) const {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, limit, [this] { return done_; });
    }
    Stored<T> get() const {
        wait();
        std::lock_guard lock(mutex_);
        if (canceled_)
            throw TaskCanceledException();
        if (error_)
            std::rethrow_exception(error_);
        return *value_;
    }

private:
    template <class Record> bool end(Record record) {
        std::vector<Continuation> continuations;
        {
            std::lock_guard lock(mutex_);
            if (done_)
                return false;
            record();
            done_ = true;
            continuations.swap(continuations_);
        }
        ended_.notify_all();
        if (!continuations.empty()) {
            auto self = this->shared_from_this();
            for (Continuation &c : continuations)
                taskPoolRun([self, c = std::move(c)] { c(self); });
        }
        return true;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    bool done_ = false;                       // guarded by mutex_
    bool canceled_ = false;                   // guarded by mutex_
    std::exception_ptr error_;                // guarded by mutex_
    std::optional<Stored<T>> value_;          // guarded by mutex_
    std::vector<Continuation> continuations_; // guarded by mutex_; they hold no reference to this state
};

} // namespace detail

class CancellationTokenSource;

// A view of a cancellation source; a default token can never be cancelled.
class CancellationToken {
public:
    CancellationToken() = default;
    static CancellationToken none() { return CancellationToken(); }

    bool canBeCanceled() const { return state_ != nullptr; }
    bool isCanceled() const { return state_ && state_->isCanceled(); }
    // Runs fn when the source is cancelled (at once, when it already is). The result names the registration
    // (0 when fn ran at once or the token cannot be cancelled). A callback may still run once cancel has begun.
    std::uint64_t registerCallback(std::function<void()> fn) const { return state_ ? state_->add(std::move(fn)) : 0; }
    void deregisterCallback(std::uint64_t registration) const {
        if (state_ && registration)
            state_->remove(registration);
    }

private:
    friend class CancellationTokenSource;
    explicit CancellationToken(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::CancelState> state_;
};

class CancellationTokenSource {
public:
    CancellationTokenSource() : state_(std::make_shared<detail::CancelState>()) {}
    CancellationToken token() const { return CancellationToken(state_); }
    // Runs the registered callbacks on this thread, once.
    void cancel() const { state_->cancel(); }
    bool isCanceled() const { return state_->isCanceled(); }

private:
    std::shared_ptr<detail::CancelState> state_;
};

template <class T> class Task {
public:
    using State = detail::TaskState<T>;

    Task() = default;
    explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool valid() const { return state_ != nullptr; }
    bool isDone() const { return state_->isDone(); }
    bool isCanceled() const { return state_->isCanceled(); }
    void wait() const { state_->wait(); }
    bool waitFor(std::chrono::milliseconds limit) const { return state_->waitFor(limit); }
    // The value; throws TaskCanceledException for a cancelled task and rethrows a failed task's exception.
    T get() const {
        if constexpr (std::is_void_v<T>)
            state_->get();
        else
            return state_->get();
    }

    template <class F> auto then(F f) const {
        using U = std::invoke_result_t<F &, Task<T>>;
        auto next = std::make_shared<detail::TaskState<U>>();
        state_->addContinuation([next, f = std::move(f)](std::shared_ptr<State> antecedent) mutable {
            try {
                if constexpr (std::is_void_v<U>) {
                    f(Task<T>(std::move(antecedent)));
                    next->setValue(detail::Unit{});
                } else {
                    next->setValue(f(Task<T>(std::move(antecedent))));
                }
            } catch (const TaskCanceledException &) {
                next->setCanceled();
            } catch (...) {
                next->setException(std::current_exception());
            }
        });
        return Task<U>(next);
    }

private:
    std::shared_ptr<State> state_;
};

// The producer's side of a task that something other than an operation ends.
template <class T> class TaskCompletionEvent {
public:
    TaskCompletionEvent() : state_(std::make_shared<detail::TaskState<T>>()) {}

    // Each returns false when the task has already ended.
    template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>> bool set(U value) const {
        return state_->setValue(std::move(value));
    }
    template <class U = T, class = std::enable_if_t<std::is_void_v<U>>> bool set() const {
        return state_->setValue(detail::Unit{});
    }
    bool setException(std::exception_ptr error) const { return state_->setException(std::move(error)); }
    bool cancel() const { return state_->setCanceled(); }

    Task<T> task() const { return Task<T>(state_); }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

namespace detail {

template <class T> struct TaskResultOf {
    using type = T;
    static T take(T value) { return value; }
};
template <class I> struct TaskResultOf<I *> {
    using type = ComPtr<I>;
    static ComPtr<I> take(I *value) { return ComPtr<I>::attach(value); }
};

inline void cancelOperation(IUnknown *operation) {
    ComPtr<IAsyncInfo> info;
    if (SUCCEEDED(operation->QueryInterface(info.put())) && info)
        info->Cancel();
}

inline HRESULT operationError(IUnknown *operation) {
    ComPtr<IAsyncInfo> info;
    HRESULT error = E_FAIL;
    if (SUCCEEDED(operation->QueryInterface(info.put())) && info && SUCCEEDED(info->get_ErrorCode(&error)) &&
        SUCCEEDED(error))
        error = E_FAIL;
    return error;
}

// Ties an operation to a token: cancelling the token cancels the operation, and the registration goes when the
// operation ends.
struct TokenLink {
    CancellationToken token;
    std::atomic<std::uint64_t> registration{0};
    std::atomic<bool> ended{false};

    void attach(IUnknown *operation) {
        if (!token.canBeCanceled())
            return;
        ComPtr<IUnknown> held(operation);
        std::uint64_t id = token.registerCallback([held] { cancelOperation(held.get()); });
        registration.store(id);
        if (ended.load())
            detach();
    }
    void detach() {
        ended.store(true);
        if (std::uint64_t id = registration.exchange(0))
            token.deregisterCallback(id);
    }
};

} // namespace detail

// A task that ends with the operation: its result, its failure as the matching platform exception, or cancelled.
// Cancelling the token cancels the operation. Interface results come as owning pointers.
template <class T>
Task<typename detail::TaskResultOf<T>::type> createTask(ComPtr<IAsyncOperation<T>> operation,
                                                        CancellationToken token = {}) {
    using R = typename detail::TaskResultOf<T>::type;
    auto state = std::make_shared<detail::TaskState<R>>();
    if (!operation) {
        state->setException(exceptionFromHResult(E_POINTER));
        return Task<R>(state);
    }
    auto link = std::make_shared<detail::TokenLink>();
    link->token = token;
    auto handler =
        makeDelegate<IAsyncOperationCompletedHandler<T>>([state, link](IAsyncOperation<T> *op, AsyncStatus status) {
            link->detach();
            if (status == AsyncStatus::Completed) {
                T result{};
                HRESULT hr = op->GetResults(&result);
                if (SUCCEEDED(hr))
                    state->setValue(detail::TaskResultOf<T>::take(result));
                else
                    state->setException(exceptionFromHResult(hr));
            } else if (status == AsyncStatus::Canceled) {
                state->setCanceled();
            } else {
                state->setException(exceptionFromHResult(detail::operationError(op)));
            }
        });
    HRESULT hr = handler ? operation->put_Completed(handler.get()) : E_OUTOFMEMORY;
    if (FAILED(hr))
        state->setException(exceptionFromHResult(hr));
    else
        link->attach(operation.get());
    return Task<R>(state);
}

Task<void> createTask(ComPtr<IAsyncAction> action, CancellationToken token = {});

// A one-shot timer on the pool: fires once after its delay unless cancelled first.
class OneShotTimer {
public:
    OneShotTimer() = default;
    ~OneShotTimer() { cancel(); }
    OneShotTimer(const OneShotTimer &) = delete;
    OneShotTimer &operator=(const OneShotTimer &) = delete;

    // False when the timer was started before.
    bool start(std::chrono::milliseconds delay, std::function<void()> fire);
    // True when the timer was stopped before it fired; the callable is destroyed by then.
    bool cancel();

private:
    std::atomic<bool> started_{false};
    std::atomic<std::uint64_t> timer_{0};
};

} // namespace rt
