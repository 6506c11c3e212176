// The implementation base of a runtime class: interface lookup over its interface list, the interface list
// itself, class name, base trust, a weak-reference source and, when the class asks for it, its module's live-object
// count.
//
//   class Thing : public rt::RuntimeClass<Thing, IThing, IOther> {
//   public:
//       static std::u16string_view runtimeClassName() { return u"ns.Thing"; }
//       // optional: static std::atomic<long>& moduleObjectCount();
//   };
//
// The strong count lives in a control block that outlives the object while weak references hold it, so a weak
// reference resolves with an increment-if-not-zero and gives null once the object is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string_view>

#include "platform/rt/exceptions.h"
#include "platform/rt/unknown.h"

namespace rt {

template <class T, class... Ts> struct FirstOf { using type = T; };

namespace detail {

class WeakRefBlock final : public IWeakReference {
public:
    explicit WeakRefBlock(IInspectable *object) : object_(object) {}

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIid || iid == IWeakReference::kIid) {
            AddRef();
            *out = static_cast<IWeakReference *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return weak_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override {
        std::uint32_t left = weak_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Resolve(REFIID iid, IInspectable **out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::uint32_t n = strong_.load(std::memory_order_relaxed);
        do {
            if (n == 0)
                return S_OK;
        } while (!strong_.compare_exchange_weak(n, n + 1, std::memory_order_acquire, std::memory_order_relaxed));
        // We now hold a strong reference of our own; trade it for the interface asked for.
        HRESULT hr = object_->QueryInterface(iid, reinterpret_cast<void **>(out));
        object_->Release();
        return FAILED(hr) ? hr : S_OK;
    }

    std::uint32_t addStrong() { return strong_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t releaseStrong() { return strong_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    ~WeakRefBlock() = default;
    std::atomic<std::uint32_t> strong_{1};
    std::atomic<std::uint32_t> weak_{1}; // the object's own hold on the block
    IInspectable *object_;
};

} // namespace detail

template <class Derived, class... Interfaces> class RuntimeClass : public Interfaces..., public IWeakReferenceSource {
    using First = typename FirstOf<Interfaces...>::type;

public:
    RuntimeClass() : block_(new detail::WeakRefBlock(static_cast<First *>(this))) { countObject(+1); }
    RuntimeClass(const RuntimeClass &) = delete;
    RuntimeClass &operator=(const RuntimeClass &) = delete;

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IUnknown::kIid || iid == IInspectable::kIid) {
            *out = static_cast<IInspectable *>(static_cast<First *>(this));
        } else if (iid == IWeakReferenceSource::kIid) {
            *out = static_cast<IWeakReferenceSource *>(this);
        } else {
            (void)((iid == Interfaces::kIid ? (*out = static_cast<Interfaces *>(this), true) : false) || ...);
        }
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return block_->addStrong(); }
    std::uint32_t Release() override {
        std::uint32_t left = block_->releaseStrong();
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetIids(std::uint32_t *count, IID **iids) override {
        if (!count || !iids)
            return E_POINTER;
        constexpr std::uint32_t n = sizeof...(Interfaces);
        IID *array = static_cast<IID *>(CoTaskMemAlloc(n * sizeof(IID)));
        if (!array) {
            *count = 0;
            *iids = nullptr;
            return E_OUTOFMEMORY;
        }
        std::uint32_t i = 0;
        ((array[i++] = Interfaces::kIid), ...);
        *count = n;
        *iids = array;
        return S_OK;
    }
    HRESULT GetRuntimeClassName(HSTRING *className) override {
        if (!className)
            return E_POINTER;
        std::u16string_view name = Derived::runtimeClassName();
        return WindowsCreateString(name.data(), static_cast<std::uint32_t>(name.size()), className);
    }
    HRESULT GetTrustLevel(TrustLevel *level) override {
        if (!level)
            return E_POINTER;
        *level = BaseTrust;
        return S_OK;
    }
    HRESULT GetWeakReference(IWeakReference **weak) override {
        if (!weak)
            return E_POINTER;
        block_->AddRef();
        *weak = block_;
        return S_OK;
    }

    // The object as its first interface, which stands for IInspectable.
    IInspectable *asInspectable() { return static_cast<First *>(this); }

protected:
    virtual ~RuntimeClass() {
        block_->Release();
        countObject(-1);
    }

private:
    static void countObject(long delta) {
        if constexpr (requires { Derived::moduleObjectCount(); }) {
            Derived::moduleObjectCount().fetch_add(delta, std::memory_order_acq_rel);
        }
    }

    detail::WeakRefBlock *block_;
};

// Creates an object with its single starting reference, or null when memory runs out.
template <class T, class... Args> T *makeObject(Args &&...args) {
    return new (std::nothrow) T(std::forward<Args>(args)...);
}

} // namespace rt
