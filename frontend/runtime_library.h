// The runtime library as a front end reaches it: loaded at run time, entered only through its two exports.
#pragma once

#include <string>
#include <string_view>

#include "platform/rt/com_ptr.h"
#include "platform/rt/exceptions.h"
#include "platform/rt/unknown.h"

namespace frontend {

class RuntimeLibrary {
public:
    using GetFactoryFn = HRESULT (*)(HSTRING, IActivationFactory **);
    using CanUnloadFn = HRESULT (*)();

    // The library stays loaded for the life of the process: its loader thread is never joined.
    bool load(const std::string &path, std::string *error);
    bool loaded() const { return getFactory_ != nullptr; }

    // The factory of "qor_native." + className; `hr` receives the export's result.
    rt::ComPtr<IActivationFactory> factory(std::u16string_view fullName, HRESULT *hr = nullptr) const;

    // ActivateInstance, then the interface I of the instance. Throws rt::PlatformException on failure.
    template <class I> rt::ComPtr<I> activate(std::u16string_view fullName) const {
        HRESULT hr = S_OK;
        rt::ComPtr<IActivationFactory> f = factory(fullName, &hr);
        rt::throwIfFailed(hr);
        rt::ComPtr<IInspectable> instance;
        rt::throwIfFailed(f->ActivateInstance(instance.put()));
        rt::ComPtr<I> result;
        rt::throwIfFailed(instance.as(&result));
        return result;
    }
    // The factory's interface I (statics or a factory interface). Throws rt::PlatformException on failure.
    template <class I> rt::ComPtr<I> statics(std::u16string_view fullName) const {
        HRESULT hr = S_OK;
        rt::ComPtr<IActivationFactory> f = factory(fullName, &hr);
        rt::throwIfFailed(hr);
        rt::ComPtr<I> result;
        rt::throwIfFailed(f.as(&result));
        return result;
    }

    HRESULT canUnloadNow() const { return canUnload_ ? canUnload_() : S_FALSE; }
    GetFactoryFn getFactoryFunction() const { return getFactory_; }
    CanUnloadFn canUnloadFunction() const { return canUnload_; }

private:
    void *handle_ = nullptr;
    GetFactoryFn getFactory_ = nullptr;
    CanUnloadFn canUnload_ = nullptr;
};

} // namespace frontend
