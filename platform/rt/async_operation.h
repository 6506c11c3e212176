// Asynchronous operations: the caller holds the operation, polls its status through IAsyncInfo and takes the
// result (an interface, a string or a plain value) once it has completed. The party doing the work completes,
// fails or abandons it from any thread; whichever of completion and Cancel comes first decides the outcome, and
// the other is ignored.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/rt/com_ptr.h"
#include "platform/rt/held_value.h"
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

// Each instantiation has an identifier of its own, given by a specialisation of one of these traits next to the
// types it is instantiated with (the string and flag results below).
template <class TResult, class TProgress> struct AsyncOperationWithProgressIid;
template <class TResult> struct AsyncOperationIid;

template <class TResult, class TProgress> struct IAsyncOperationWithProgress : IInspectable {
    static constexpr GUID kIid = AsyncOperationWithProgressIid<TResult, TProgress>::value;
    // The result, the caller's own (a reference added, a string duplicated); E_ILLEGAL_METHOD_CALL unless the
    // status is Completed.
    virtual HRESULT GetResults(TResult *results) = 0;

protected:
    ~IAsyncOperationWithProgress() = default;
};

template <class TResult> struct IAsyncOperation : IInspectable {
    static constexpr GUID kIid = AsyncOperationIid<TResult>::value;
    // As IAsyncOperationWithProgress::GetResults.
    virtual HRESULT GetResults(TResult *results) = 0;

protected:
    ~IAsyncOperation() = default;
};

template <> struct AsyncOperationIid<HSTRING> {
    static constexpr GUID value{0x3E1FE603, 0xF897, 0x5263, {0xB3, 0x28, 0x08, 0x06, 0x42, 0x6B, 0x8A, 0x79}};
};
template <> struct AsyncOperationIid<bool> {
    static constexpr GUID value{0xCDB5EFB3, 0x5788, 0x509D, {0x9B, 0xE1, 0x71, 0xCC, 0xB8, 0xA3, 0x36, 0x2A}};
};

namespace rt {

namespace detail {

// The state every operation shares: its status, result or failure, guarded by one mutex. Results are interface
// pointers, strings or plain values (platform/rt/held_value.h).
template <class Derived, class Operation, class TResult>
class AsyncOperationBase : public RuntimeClass<Derived, Operation, IAsyncInfo> {
public:
    AsyncOperationBase() : id_(nextId().fetch_add(1, std::memory_order_relaxed) + 1) {}

    // False when the operation already ended (cancelled, failed or completed).
    bool complete(TResult result) {
        std::lock_guard lock(mutex_);
        if (status_.load(std::memory_order_relaxed) != AsyncStatus::Started)
            return false;
        result_ = HeldValue<TResult>(result);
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
        *results = TResult{};
        std::lock_guard lock(mutex_);
        if (closed_ || status_.load(std::memory_order_relaxed) != AsyncStatus::Completed)
            return E_ILLEGAL_METHOD_CALL;
        *results = result_.copyOut();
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
        result_ = HeldValue<TResult>();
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
    HeldValue<TResult> result_;                             // guarded by mutex_
    HRESULT error_ = S_OK;                                  // guarded by mutex_
    bool closed_ = false;                                   // guarded by mutex_
};

} // namespace detail

// An operation that reports progress (the progress itself is not offered).
template <class TResult, class TProgress>
class AsyncOperationWithProgress final
    : public detail::AsyncOperationBase<AsyncOperationWithProgress<TResult, TProgress>,
                                        IAsyncOperationWithProgress<TResult, TProgress>, TResult> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Foundation.AsyncOperationWithProgress"; }
};

template <class TResult>
class AsyncOperation final
    : public detail::AsyncOperationBase<AsyncOperation<TResult>, IAsyncOperation<TResult>, TResult> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Foundation.AsyncOperation"; }
};

} // namespace rt
