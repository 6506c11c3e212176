// Asynchronous operations: the caller holds the operation, polls its status through IAsyncInfo and takes the
// result once it has completed. The party doing the work completes, fails or abandons it from any thread;
// whichever of completion and Cancel comes first decides the outcome, and the other is ignored.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <type_traits>

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"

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

template <class TResult, class TProgress> struct IAsyncOperationWithProgress : IInspectable {
    static constexpr GUID kIid = AsyncOperationWithProgressIid<TResult, TProgress>::value;
    // The result, with a reference of the caller's own; E_ILLEGAL_METHOD_CALL unless the status is Completed.
    virtual HRESULT GetResults(TResult *results) = 0;

protected:
    ~IAsyncOperationWithProgress() = default;
};

namespace rt {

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

    // False when the operation already ended (cancelled, failed or completed).
    bool complete(TResult result) {
        std::lock_guard lock(mutex_);
        if (status_.load(std::memory_order_relaxed) != AsyncStatus::Started)
            return false;
        result_ = ComPtr<Result>(result);
        status_.store(AsyncStatus::Completed, std::memory_order_release);
        return true;
    }
    bool fail(HRESULT error) {
        std::lock_guard lock(mutex_);
        if (status_.load(std::memory_order_relaxed) != AsyncStatus::Started)
            return false;
        error_ = error;
        status_.store(AsyncStatus::Error, std::memory_order_release);
        return true;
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
        std::lock_guard lock(mutex_);
        if (status_.load(std::memory_order_relaxed) == AsyncStatus::Started)
            status_.store(AsyncStatus::Canceled, std::memory_order_release);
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
};

} // namespace rt
