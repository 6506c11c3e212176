/*
 * Opens the runtime's shared library, looks up its two exports and fetches activation factories
 * through the first. Until load has succeeded, factory gives a null pointer and E_UNEXPECTED.
 */
#include "frontend/runtime_library.h"

#include <dlfcn.h>

#include "platform/rt/exceptions.h"
#include "platform/rt/string.h"

namespace frontend {

bool RuntimeLibrary::load(const std::string &path, std::string *error) {
    // RTLD_NOW makes an unresolved function fail here, not at its first call.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error)
            *error = dlerror();
        return false;
    }
    auto getFactory = reinterpret_cast<GetFactoryFn>(dlsym(handle, "DllGetActivationFactory"));
    auto canUnload = reinterpret_cast<CanUnloadFn>(dlsym(handle, "DllCanUnloadNow"));
    if (!getFactory || !canUnload) {
        if (error)
            *error = path + " does not export DllGetActivationFactory and DllCanUnloadNow";
        dlclose(handle);
        return false;
    }
    // Stored only once both exports are found, so a failed load leaves the members as they were.
    handle_ = handle;
    getFactory_ = getFactory;
    canUnload_ = canUnload;
    return true;
}

rt::ComPtr<IActivationFactory> RuntimeLibrary::factory(std::u16string_view fullName, HRESULT *hr) const {
    rt::ComPtr<IActivationFactory> f;
    HRESULT result = E_UNEXPECTED;
    if (getFactory_) {
        rt::HString name(fullName);
        result = getFactory_(name.get(), f.put());
    }
    if (hr)
        *hr = result;
    return f;
}

} // namespace frontend
