// The shim pattern shared by all shim classes: Register and Unregister on the instance, GetRegistered on the
// factory's statics, all over the class's one slot. A shim whose registration has side effects declares its own
// static registerObject / unregisterObject, which hide the ones here.
#pragma once

#include <string_view>

#include "core/shims/shim_abi_call.h"
#include "core/shims/shim_bridge_class.h"
#include "core/shims/shim_factories.h"
#include "core/shims/shim_front_end.h"
#include "core/shims/shim_slot.h"

namespace bridge {

template <class Derived, class DefaultI, class StaticsI, class FrontEndI>
class ShimClass : public BridgeClass<Derived, DefaultI> {
public:
    using DefaultInterface = DefaultI;
    using Statics = StaticsI;
    using FrontEnd = FrontEndI;

    ShimClass() { slot().instanceCreated(); }

    HRESULT Register(FrontEndI *object, bool *result) override {
        return abiCall(result, [object] { return Derived::registerObject(object); });
    }
    HRESULT Unregister(bool *result) override {
        return abiCall(result, [] { return Derived::unregisterObject(); });
    }

    static bool registerObject(FrontEndI *object) { return slot().registerObject(object); }
    static bool unregisterObject() { return slot().unregister(); }
    // What runtime code calls each time it needs the front end's object: a reference of its own, or null.
    static rt::ComPtr<FrontEndI> getRegistered() { return slot().get(); }

    static ShimSlot<FrontEndI> &slot() { return frontEndSlot<FrontEndI>(); }

protected:
    ~ShimClass() override { slot().instanceReleased(); }
};

template <class Shim>
class ShimFactory final : public BridgeClass<ShimFactory<Shim>, typename Shim::Statics, IActivationFactory> {
public:
    static std::u16string_view runtimeClassName() { return Shim::factoryClassName(); }

    HRESULT GetRegistered(typename Shim::FrontEnd **result) override {
        return abiCall(result, [] { return Shim::getRegistered(); });
    }
    HRESULT ActivateInstance(IInspectable **instance) override {
        return abiCall(instance, [] {
            IInspectable *object = static_cast<typename Shim::DefaultInterface *>(new Shim());
            return rt::ComPtr<IInspectable>::attach(object);
        });
    }
};

} // namespace bridge

#define QOR_NATIVE_SHIM_CLASS(name, FrontEndI)                                                                         \
    class name final : public ::bridge::ShimClass<name, __I##name##PublicNonVirtuals, __I##name##Statics, FrontEndI> { \
    public:                                                                                                            \
        using Factory = ::bridge::ShimFactory<name>;                                                                   \
        static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(name); }                          \
        static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(name); }                        \
    }
