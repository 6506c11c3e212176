// Asynchronous operations: the caller holds the operation and either polls its status through IAsyncInfo or hands
// it a completion handler, and takes the result once it has completed. The party doing the work completes, fails
// or abandons it from any thread; whichever of completion and Cancel comes first decides the outcome, and the
// other is ignored.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "platform/rt/task_pool.h"

// A second assignment of a completion handler.
constexpr HRESULT E_ILLEGAL_DELEGATE_ASSIGNMENT = static_cast<HRESULT>(0x80000018u);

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

// Each instantiation has an identifier of its own, given by a specialisation of this trait next to the types
// it is instantiated with.
template <class TResult, class TProgress> struct AsyncOperationWithProgressIid;
// The same for the completion handler of an instantiation; only instantiations whose handlers are looked up by
// identifier need one.
template <class TResult, class TProgress> struct AsyncOperationWithProgressCompletedHandlerIid;

template <class TResult, class TProgress> struct IAsyncOperationWithProgress;

// The delegate an operation calls once when it ends, with the status it ended in.
template <class TResult, class TProgress> struct IAsyncOperationWithProgressCompletedHandler : IUnknown {
    static constexpr GUID kIid = AsyncOperationWithProgressCompletedHandlerIid<TResult, TProgress>::value;
    virtual HRESULT Invoke(IAsyncOperationWithProgress<TResult, TProgress> *operation, AsyncStatus status) = 0;

protected:
    ~IAsyncOperationWithProgressCompletedHandler() = default;
};

template <class TResult, class TProgress> struct IAsyncOperationWithProgress : IInspectable {
    using CompletedHandler = IAsyncOperationWithProgressCompletedHandler<TResult, TProgress>;
    static constexpr GUID kIid = AsyncOperationWithProgressIid<TResult, TProgress>::value;
    // The result, with a reference of the caller's own; E_ILLEGAL_METHOD_CALL unless the status is Completed.
    virtual HRESULT GetResults(TResult *results) = 0;
    // Sets the handler, at most once (a second assignment: E_ILLEGAL_DELEGATE_ASSIGNMENT). It runs once: on the
    // thread that ends the operation, or on the thread pool when the operation has already ended.
    virtual HRESULT put_Completed(CompletedHandler *handler) = 0;
    // The handler set, with a reference of the caller's own, or null.
    virtual HRESULT get_Completed(CompletedHandler **handler) = 0;

protected:
    ~IAsyncOperationWithProgress() = default;
};

namespace rt {

// A completion handler over a function, for code that hands an operation its continuation.
template <class TResult, class TProgress>
class CompletedHandler final : public IAsyncOperationWithProgressCompletedHandler<TResult, TProgress> {
public:
    using Operation = IAsyncOperationWithProgress<TResult, TProgress>;
    using Function = std::function<void(Operation *, AsyncStatus)>;

    static ComPtr<CompletedHandler> create(Function function) {
        return ComPtr<CompletedHandler>::attach(new CompletedHandler(std::move(function)));
    }

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIid) {
            AddRef();
            *out = static_cast<IUnknown *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override {
        const std::uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Invoke(Operation *operation, AsyncStatus status) override {
        try {
            function_(operation, status);
            return S_OK;
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    explicit CompletedHandler(Function function) : function_(std::move(function)) {}
    ~CompletedHandler() = default;

    std::atomic<std::uint32_t> count_{1};
    const Function function_;
};

// An operation whose result is an interface pointer.
template <class TResult, class TProgress>
class AsyncOperationWithProgress final
    : public RuntimeClass<AsyncOperationWithProgress<TResult, TProgress>,
                          IAsyncOperationWithProgress<TResult, TProgress>, IAsyncInfo> {
    static_assert(std::is_pointer_v<TResult>, "results are interface pointers");
    using Result = std::remove_pointer_t<TResult>;

public:
    static std::u16string_view runtimeClassName() { return u"Windows.Foundation.AsyncOperationWithProgress"; }

    AsyncOperationWithProgress() : id_(nextId().fetch_add(1, std::memory_order_relaxed) + 1) {}

    using Handler = IAsyncOperationWithProgressCompletedHandler<TResult, TProgress>;

    // False when the operation already ended (cancelled, failed or completed). The handler, when set, runs on the
    // calling thread before these return.
    bool complete(TResult result) {
        ComPtr<Handler> handler;
        {
            std::lock_guard lock(mutex_);
            if (status_.load(std::memory_order_relaxed) != AsyncStatus::Started)
                return false;
            result_ = ComPtr<Result>(result);
            status_.store(AsyncStatus::Completed, std::memory_order_release);
            handler = takeHandlerToRun();
        }
        run(handler, AsyncStatus::Completed);
        return true;
    }
    bool fail(HRESULT error) {
        ComPtr<Handler> handler;
        {
            std::lock_guard lock(mutex_);
            if (status_.load(std::memory_order_relaxed) != AsyncStatus::Started)
                return false;
            error_ = error;
            status_.store(AsyncStatus::Error, std::memory_order_release);
            handler = takeHandlerToRun();
        }
        run(handler, AsyncStatus::Error);
        return true;
    }

    HRESULT put_Completed(Handler *handler) override {
        if (!handler)
            return E_INVALIDARG;
        AsyncStatus ended;
        {
            std::lock_guard lock(mutex_);
            if (handlerSet_)
                return E_ILLEGAL_DELEGATE_ASSIGNMENT;
            handlerSet_ = true;
            handler_ = ComPtr<Handler>(handler);
            ended = status_.load(std::memory_order_relaxed);
            if (ended == AsyncStatus::Started)
                return S_OK;
            handlerRan_ = true;
        }
        // Already ended: the handler runs once, on the pool, never inside the caller's own call.
        ComPtr<AsyncOperationWithProgress> self(this);
        ComPtr<Handler> keep(handler);
        taskPoolRun([self, keep, ended] { keep->Invoke(self.get(), ended); });
        return S_OK;
    }
    HRESULT get_Completed(Handler **handler) override {
        if (!handler)
            return E_POINTER;
        std::lock_guard lock(mutex_);
        *handler = handler_.get();
        if (*handler)
            (*handler)->AddRef();
        return S_OK;
    }

    HRESULT GetResults(TResult *results) override {
        if (!results)
            return E_POINTER;
        *results = nullptr;
        std::lock_guard lock(mutex_);
        if (closed_ || status_.load(std::memory_order_relaxed) != AsyncStatus::Completed)
            return E_ILLEGAL_METHOD_CALL;
        if (result_)
            result_->AddRef();
        *results = result_.get();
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
        ComPtr<Handler> handler;
        {
            std::lock_guard lock(mutex_);
            if (status_.load(std::memory_order_relaxed) != AsyncStatus::Started)
                return S_OK;
            status_.store(AsyncStatus::Canceled, std::memory_order_release);
            handler = takeHandlerToRun();
        }
        run(handler, AsyncStatus::Canceled);
        return S_OK;
    }
    HRESULT Close() override {
        std::lock_guard lock(mutex_);
        if (status_.load(std::memory_order_relaxed) == AsyncStatus::Started)
            return E_ILLEGAL_STATE_CHANGE;
        closed_ = true;
        result_ = nullptr;
        return S_OK;
    }

private:
    // The handler to run for the ending that has just been decided (called under mutex_), or null.
    ComPtr<Handler> takeHandlerToRun() {
        if (!handler_ || handlerRan_)
            return nullptr;
        handlerRan_ = true;
        return handler_;
    }
    // Runs outside mutex_: the handler may call back into the operation.
    void run(const ComPtr<Handler> &handler, AsyncStatus status) {
        if (handler)
            handler->Invoke(this, status);
    }

    static std::atomic<std::uint32_t> &nextId() {
        static std::atomic<std::uint32_t> n{0};
        return n;
    }

    const std::uint32_t id_;
    std::mutex mutex_;
    std::atomic<AsyncStatus> status_{AsyncStatus::Started}; // written under mutex_, polled without it
    ComPtr<Result> result_;                                 // guarded by mutex_
    HRESULT error_ = S_OK;                                  // guarded by mutex_
    bool closed_ = false;                                   // guarded by mutex_
    ComPtr<Handler> handler_;                               // guarded by mutex_
    bool handlerSet_ = false;                               // guarded by mutex_
    bool handlerRan_ = false;                               // guarded by mutex_
};

} // namespace rt
