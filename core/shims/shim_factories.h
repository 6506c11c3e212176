// The class factories. Plain: ActivateInstance creates an instance with the default constructor. With statics: the
// statics interfaces come in front of the activation interface. No default constructor: ActivateInstance fails with
// not-implemented.
#pragma once

#include <string_view>

#include "core/shims/shim_abi_call.h"
#include "core/shims/shim_bridge_class.h"

namespace bridge {

// Class is the runtime class (or, for a class without instances, a record of its names). With kActivatable it
// must have a default constructor and a `DefaultInterface`.
template <class Class, bool kActivatable, class... Statics>
class ClassFactory final
    : public BridgeClass<ClassFactory<Class, kActivatable, Statics...>, Statics..., IActivationFactory> {
public:
    static std::u16string_view runtimeClassName() { return Class::factoryClassName(); }

    HRESULT ActivateInstance(IInspectable **instance) override {
        return abiCall(instance, [] {
            if constexpr (kActivatable) {
                IInspectable *object = static_cast<typename Class::DefaultInterface *>(new Class());
                return rt::ComPtr<IInspectable>::attach(object);
            } else {
                throw rt::NotImplementedException();
                return rt::ComPtr<IInspectable>();
            }
        });
    }
};

template <class Factory> HRESULT createFactory(IActivationFactory **factory) {
    return abiCall(factory, [] {
        IActivationFactory *f = new Factory();
        return rt::ComPtr<IActivationFactory>::attach(f);
    });
}

} // namespace bridge
