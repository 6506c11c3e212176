// Delegates: interfaces with one Invoke method (completion handlers, event handlers), and their implementation
// over any callable. A delegate interface derives from rt::IDelegate<Args...> and names its identifier:
//
//   struct IThingHandler : rt::IDelegate<IThing *, int> { static constexpr GUID kIid{...}; };
//   rt::ComPtr<IThingHandler> h = rt::makeDelegate<IThingHandler>([](IThing *, int) { ... });
//
// The callable may return void (the call then reports S_OK) or an HRESULT. An exception leaving it is turned
// into the matching failure code, so none crosses Invoke.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/rt/com_ptr.h"
#include "platform/rt/exceptions.h"
#include "platform/rt/unknown.h"

namespace rt {

template <class... Args> struct IDelegate : IUnknown {
    virtual HRESULT Invoke(Args... args) = 0;

protected:
    ~IDelegate() = default;
};

namespace detail {

template <class... Args> std::tuple<Args...> delegateArgs(const IDelegate<Args...> *);

template <class I, class F, class Tuple> class DelegateImpl;

template <class I, class F, class... Args> class DelegateImpl<I, F, std::tuple<Args...>> final : public I {
public:
    explicit DelegateImpl(F f) : f_(std::move(f)) {}

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIid || iid == I::kIid) {
            AddRef();
            *out = static_cast<I *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override {
        std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT Invoke(Args... args) override {
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F &, Args...>>) {
                f_(args...);
                return S_OK;
            } else {
                return f_(args...);
            }
        } catch (...) {
            return hresultFromCurrentException();
        }
    }

private:
    ~DelegateImpl() = default;
    std::atomic<std::uint32_t> refs_{1};
    F f_;
};

} // namespace detail

// A new delegate over the callable; null when memory runs out.
template <class I, class F> ComPtr<I> makeDelegate(F f) {
    using Args = decltype(detail::delegateArgs(static_cast<const I *>(nullptr)));
    auto *d = new (std::nothrow) detail::DelegateImpl<I, std::decay_t<F>, Args>(std::move(f));
    return ComPtr<I>::attach(d);
}

} // namespace rt
