// Asynchronous operations: actions (no result), operations with a result and operations with a result and
// progress. The caller holds the operation, polls its status through IAsyncInfo or gives it one completion
// handler, and takes the result once it has completed. The party doing the work completes, fails or abandons it
// from any thread; whichever of completion and Cancel comes first decides the outcome, and the other is ignored.
//
// The status is set before any handler runs. A handler given while the operation is running runs on the
// platform's thread pool once it ends (completed, failed or cancelled); a handler given after the end runs at
// once on the caller's thread. Only one handler may be given, and it runs once; the operation keeps itself alive
// while it runs, so the handler may release the caller's last reference, and drops the handler afterwards.
// Cancel ends a running operation at once as Canceled and then calls the cancel hook its producer set, so the
// producer can withdraw the work.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/rt/com_ptr.h"
#include "platform/rt/delegate.h"
#include "platform/rt/held_value.h"
#include "platform/rt/runtime_class.h"
#include "platform/rt/task_pool.h"

enum class AsyncStatus : std::int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

struct IAsyncInfo : IInspectable {
    static constexpr GUID kIid{0x00000036, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual HRESULT get_Id(std::uint32_t *id) = 0;
    virtual HRESULT get_Status(AsyncStatus *status) = 0;
    // The failure of an operation whose status is Error; S_OK otherwise.
    virtual HRESULT get_ErrorCode(HRESULT *errorCode) = 0;
    virtual HRESULT Cancel() = 0;
    virtual HRESULT Close() = 0;

protected:
    ~IAsyncInfo() = default;
};

namespace rt {

// A handler's identifier made from its operation's: each operation interface has a handler interface of its own.
constexpr GUID completedHandlerIid(GUID operationIid) {
    operationIid.Data4[7] ^= 0x5A;
    operationIid.Data3 ^= 0xC0DE;
    return operationIid;
}

} // namespace rt

// ---- actions

struct IAsyncAction;

struct IAsyncActionCompletedHandler : rt::IDelegate<IAsyncAction *, AsyncStatus> {
    static constexpr GUID kIid{0xA4ED5C81, 0x76C9, 0x40BD, {0x8B, 0xE6, 0xB1, 0xD9, 0x0F, 0xB2, 0x0A, 0xE7}};
};

struct IAsyncAction : IInspectable {
    static constexpr GUID kIid{0x5A648006, 0x843A, 0x4DA9, {0x86, 0x5B, 0x9D, 0x26, 0xE5, 0xDF, 0xAD, 0x7B}};
    // E_ILLEGAL_DELEGATE_ASSIGNMENT when a handler was already given.
    virtual HRESULT put_Completed(IAsyncActionCompletedHandler *handler) = 0;
    virtual HRESULT get_Completed(IAsyncActionCompletedHandler **handler) = 0;
    // S_OK once completed; the failure code once failed; E_ILLEGAL_METHOD_CALL otherwise.
    virtual HRESULT GetResults() = 0;

protected:
    ~IAsyncAction() = default;
};

// ---- operations with a result

// Each instantiation has an identifier of its own, given by a specialisation of this trait next to the types
// it is instantiated with.
template <class TResult> struct AsyncOperationIid;

template <class TResult> struct IAsyncOperation;

template <class TResult>
struct IAsyncOperationCompletedHandler : rt::IDelegate<IAsyncOperation<TResult> *, AsyncStatus> {
    static constexpr GUID kIid = rt::completedHandlerIid(AsyncOperationIid<TResult>::value);
};

template <class TResult> struct IAsyncOperation : IInspectable {
    static constexpr GUID kIid = AsyncOperationIid<TResult>::value;
    virtual HRESULT put_Completed(IAsyncOperationCompletedHandler<TResult> *handler) = 0;
    virtual HRESULT get_Completed(IAsyncOperationCompletedHandler<TResult> **handler) = 0;
    // The result, the caller's own (an interface with a reference added, a string duplicated);
    // E_ILLEGAL_METHOD_CALL unless the status is Completed.
    virtual HRESULT GetResults(TResult *results) = 0;

protected:
    ~IAsyncOperation() = default;
};

// Counts (bytes loaded or stored), yes/no answers and texts.
template <> struct AsyncOperationIid<std::uint32_t> {
    static constexpr GUID value{0xEF60385F, 0xBE78, 0x584B, {0xAA, 0xEF, 0x78, 0x29, 0xAD, 0xA2, 0xB0, 0xDE}};
};
template <> struct AsyncOperationIid<bool> {
    static constexpr GUID value{0xCDB5EFB3, 0x5788, 0x509D, {0x9B, 0xE1, 0x71, 0xCC, 0xB8, 0xA3, 0x36, 0x2A}};
};
template <> struct AsyncOperationIid<HSTRING> {
    static constexpr GUID value{0x3E1FE603, 0xF897, 0x5263, {0xB3, 0x28, 0x08, 0x06, 0x42, 0x6B, 0x8A, 0x79}};
};

// ---- operations with a result and progress

template <class TResult, class TProgress> struct AsyncOperationWithProgressIid;

template <class TResult, class TProgress> struct IAsyncOperationWithProgress;

template <class TResult, class TProgress>
struct IAsyncOperationWithProgressCompletedHandler
    : rt::IDelegate<IAsyncOperationWithProgress<TResult, TProgress> *, AsyncStatus> {
    static constexpr GUID kIid = rt::completedHandlerIid(AsyncOperationWithProgressIid<TResult, TProgress>::value);
};

template <class TResult, class TProgress> struct IAsyncOperationWithProgress : IInspectable {
    static constexpr GUID kIid = AsyncOperationWithProgressIid<TResult, TProgress>::value;
    virtual HRESULT put_Completed(IAsyncOperationWithProgressCompletedHandler<TResult, TProgress> *handler) = 0;
    virtual HRESULT get_Completed(IAsyncOperationWithProgressCompletedHandler<TResult, TProgress> **handler) = 0;
    // The result, with a reference of the caller's own; E_ILLEGAL_METHOD_CALL unless the status is Completed.
    virtual HRESULT GetResults(TResult *results) = 0;

protected:
    ~IAsyncOperationWithProgress() = default;
};

namespace rt {
namespace detail {

// How a result is kept: interface results by an owning pointer, strings by a copy of their own (each caller
// gets a duplicate), plain values as they are.
template <class T> struct ResultSlot {
    T value{};
    void set(T v) { value = std::move(v); }
    void copyTo(T *out) const { *out = value; }
    void clear() { value = T{}; }
};
template <class I> struct ResultSlot<I *> {
    ComPtr<I> value;
    void set(I *v) { value = ComPtr<I>(v); }
    void copyTo(I **out) const { value.copyTo(out); }
    void clear() { value = nullptr; }
};
template <> struct ResultSlot<HSTRING> {
    HeldValue<HSTRING> value;
    void set(HSTRING v) { value = HeldValue<HSTRING>(v); }
    void copyTo(HSTRING *out) const { *out = value.copyOut(); }
    void clear() { value = HeldValue<HSTRING>(); }
};

// The shared part of every operation class: status, error, the completion handler, the cancel hook, IAsyncInfo.
// `Op` is the operation interface the handler receives.
template <class Derived, class Op, class Handler> class AsyncBase : public RuntimeClass<Derived, Op, IAsyncInfo> {
public:
    AsyncBase() : id_(nextId().fetch_add(1, std::memory_order_relaxed) + 1) {}

    HRESULT put_Completed(Handler *handler) override {
        if (!handler)
            return E_POINTER;
        AsyncStatus ended;
        {
            std::lock_guard lock(mutex_);
            if (handlerGiven_)
                return E_ILLEGAL_DELEGATE_ASSIGNMENT;
            handlerGiven_ = true;
            ended = status_.load(std::memory_order_relaxed);
            if (ended == AsyncStatus::Started) {
                handler_ = ComPtr<Handler>(handler);
                return S_OK;
            }
        }
        // Already over: the handler runs now, on the caller's thread.
        ComPtr<Derived> self(static_cast<Derived *>(this));
        handler->Invoke(static_cast<Op *>(self.get()), ended);
        return S_OK;
    }
    HRESULT get_Completed(Handler **handler) override {
        if (!handler)
            return E_POINTER;
        std::lock_guard lock(mutex_);
        handler_.copyTo(handler);
        return S_OK;
    }

    HRESULT get_Id(std::uint32_t *id) override {
        if (!id)
            return E_POINTER;
        *id = id_;
        return S_OK;
    }
    HRESULT get_Status(AsyncStatus *status) override {
        if (!status)
            return E_POINTER;
        *status = status_.load(std::memory_order_acquire);
        return S_OK;
    }
    HRESULT get_ErrorCode(HRESULT *errorCode) override {
        if (!errorCode)
            return E_POINTER;
        std::lock_guard lock(mutex_);
        *errorCode = status_.load(std::memory_order_relaxed) == AsyncStatus::Error ? error_ : S_OK;
        return S_OK;
    }
    HRESULT Cancel() override {
        std::function<void()> hook;
        ComPtr<Handler> handler;
        {
            std::lock_guard lock(mutex_);
            if (status_.load(std::memory_order_relaxed) != AsyncStatus::Started)
                return S_OK;
            status_.store(AsyncStatus::Canceled, std::memory_order_release);
            hook = std::move(cancelHook_);
            handler = std::move(handler_);
        }
        if (hook)
            hook();
        post(std::move(handler), AsyncStatus::Canceled);
        return S_OK;
    }
    HRESULT Close() override {
        std::lock_guard lock(mutex_);
        if (status_.load(std::memory_order_relaxed) == AsyncStatus::Started)
            return E_ILLEGAL_STATE_CHANGE;
        closed_ = true;
        static_cast<Derived *>(this)->dropResult();
        return S_OK;
    }

    // For the producer. The status without a reference count round trip.
    AsyncStatus status() const { return status_.load(std::memory_order_acquire); }
    // Fails the operation; false when it had already ended.
    bool fail(HRESULT error) {
        return finish(AsyncStatus::Error, [&] { error_ = FAILED(error) ? error : E_FAIL; });
    }
    // Called on the cancelling thread after a Cancel that ended the operation; false (and the hook is dropped)
    // when the operation has already ended.
    bool setCancelHook(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        if (status_.load(std::memory_order_relaxed) != AsyncStatus::Started)
            return false;
        cancelHook_ = std::move(hook);
        return true;
    }

protected:
    // Ends the operation with `status` after `record` has stored the outcome; false when it had already ended.
    template <class Record> bool finish(AsyncStatus status, Record record) {
        ComPtr<Handler> handler;
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            if (status_.load(std::memory_order_relaxed) != AsyncStatus::Started)
                return false;
            record();
            status_.store(status, std::memory_order_release);
            handler = std::move(handler_);
            hook = std::move(cancelHook_); // dropped outside the lock
        }
        post(std::move(handler), status);
        return true;
    }

    // Guards the outcome fields of the derived class too.
    std::mutex mutex_;
    bool closed_ = false;  // guarded by mutex_
    HRESULT error_ = S_OK; // guarded by mutex_

private:
    // The handler moves into the pool's task, so the thread that ended the operation (which may hold its own
    // locks) never drops the handler's last reference: the handler and what it holds go on the pool.
    void post(ComPtr<Handler> handler, AsyncStatus status) {
        if (!handler)
            return;
        ComPtr<Derived> self(static_cast<Derived *>(this));
        taskPoolRun([self, handler = std::move(handler), status]() mutable {
            handler->Invoke(static_cast<Op *>(self.get()), status);
            handler = nullptr;
        });
    }

    static std::atomic<std::uint32_t> &nextId() {
        static std::atomic<std::uint32_t> n{0};
        return n;
    }

    const std::uint32_t id_;
    std::atomic<AsyncStatus> status_{AsyncStatus::Started}; // written under mutex_, polled without it
    ComPtr<Handler> handler_;                               // guarded by mutex_
    bool handlerGiven_ = false;                             // guarded by mutex_
    std::function<void()> cancelHook_;                      // guarded by mutex_
};

} // namespace detail

// An action: it completes or fails, with nothing to hand back.
class AsyncAction final : public detail::AsyncBase<AsyncAction, IAsyncAction, IAsyncActionCompletedHandler> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Foundation.IAsyncAction"; }

    // False when the action already ended.
    bool complete() {
        return finish(AsyncStatus::Completed, [] {});
    }

    HRESULT GetResults() override {
        std::lock_guard lock(mutex_);
        switch (status()) {
        case AsyncStatus::Completed:
            return closed_ ? E_ILLEGAL_METHOD_CALL : S_OK;
        case AsyncStatus::Error:
            return error_;
        default:
            return E_ILLEGAL_METHOD_CALL;
        }
    }

    void dropResult() {}
};

namespace detail {

// What an operation with a result adds to the shared base: the result, set once at completion and handed back by
// GetResults.
template <class Derived, class Op, class Handler, class TResult>
class AsyncWithResult : public AsyncBase<Derived, Op, Handler> {
public:
    // False when the operation already ended (cancelled, failed or completed).
    bool complete(TResult result) {
        return this->finish(AsyncStatus::Completed, [&] { result_.set(std::move(result)); });
    }

    HRESULT GetResults(TResult *results) override {
        if (!results)
            return E_POINTER;
        *results = TResult{};
        std::lock_guard lock(this->mutex_);
        if (this->closed_ || this->status() != AsyncStatus::Completed)
            return E_ILLEGAL_METHOD_CALL;
        result_.copyTo(results);
        return S_OK;
    }

    void dropResult() { result_.clear(); }

private:
    ResultSlot<TResult> result_; // guarded by mutex_
};

} // namespace detail

// An operation with a result: an interface pointer, a string or a plain value (a count, a flag).
template <class TResult>
class AsyncOperation final : public detail::AsyncWithResult<AsyncOperation<TResult>, IAsyncOperation<TResult>,
                                                            IAsyncOperationCompletedHandler<TResult>, TResult> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Foundation.IAsyncOperation"; }
};

// An operation with a result and progress; the result is an interface pointer.
template <class TResult, class TProgress>
class AsyncOperationWithProgress final
    : public detail::AsyncWithResult<AsyncOperationWithProgress<TResult, TProgress>,
                                     IAsyncOperationWithProgress<TResult, TProgress>,
                                     IAsyncOperationWithProgressCompletedHandler<TResult, TProgress>, TResult> {
    static_assert(std::is_pointer_v<TResult>, "results are interface pointers");

public:
    static std::u16string_view runtimeClassName() { return u"Windows.Foundation.AsyncOperationWithProgress"; }
};

} // namespace rt
