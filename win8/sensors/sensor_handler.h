// What the compass and location share: the process-wide handler object that a sensor's event delegate holds
// weakly (a delegate whose object is gone refuses the event and is dropped), and the delegate itself, which hands
// each event to a function while its object lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"

namespace sensors_room {

// The marker interface of a handler object.
struct ISensorHandler : IInspectable {
    static constexpr GUID kIid{0x6B1E4D2A, 0x93C0, 0x4F5E, {0x8E, 0x21, 0x5A, 0x77, 0x0C, 0x3D, 0x9B, 0x14}};

protected:
    ~ISensorHandler() = default;
};

class SensorHandler final : public rt::RuntimeClass<SensorHandler, ISensorHandler> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_native.SensorHandler"; }
};

// A delegate of interface I (Invoke(Sender*, Args*)) that holds its handler object weakly and runs `body` while
// the object lives; once it is gone each event is refused with RPC_E_DISCONNECTED.
template <class I, class Sender, class Args> class WeakDelegate final : public I {
public:
    using Body = std::function<void(Args *)>;

    // Null when the object gives no weak reference or memory runs out.
    static rt::ComPtr<I> make(SensorHandler *object, Body body) {
        rt::ComPtr<IWeakReference> weak;
        if (object == nullptr || FAILED(object->GetWeakReference(weak.put())))
            return nullptr;
        auto *d = new (std::nothrow) WeakDelegate(std::move(weak), std::move(body));
        return d ? rt::ComPtr<I>::attach(d) : nullptr;
    }

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIid || iid == I::kIid) {
            *out = static_cast<I *>(this);
            AddRef();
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
    HRESULT Invoke(Sender *, Args *args) override {
        rt::ComPtr<ISensorHandler> object;
        if (FAILED(weak_->Resolve(object.put())) || !object)
            return RPC_E_DISCONNECTED;
        body_(args);
        return S_OK;
    }

private:
    WeakDelegate(rt::ComPtr<IWeakReference> weak, Body body) : weak_(std::move(weak)), body_(std::move(body)) {}
    ~WeakDelegate() = default;

    std::atomic<std::uint32_t> count_{1};
    const rt::ComPtr<IWeakReference> weak_;
    const Body body_;
};

} // namespace sensors_room
