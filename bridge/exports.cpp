// The library's only dynamic exports.
#include "bridge/class_table.h"
#include "core/loader/loader_thread.h"
#include "core/shims/shim_bridge_class.h"
#include "net/socket_device.h"
#include "platform/rt/string.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllGetActivationFactory(HSTRING activatableClassId,
                                                                                  IActivationFactory **factory) {
    if (!factory)
        return E_POINTER;
    *factory = nullptr;
    std::uint32_t length = 0;
    const char16_t *text = WindowsGetStringRawBuffer(activatableClassId, &length);
    const bridge::ClassRow *row = bridge::findClass(std::u16string_view(text, length));
    if (!row)
        return REGDB_E_CLASSNOTREG;
    return row->createFactory(factory);
}

// The module may go only when no object of it lives and no loader or lookup thread runs its code: the loader
// outlives the qorLoader instance that started it, and a lookup thread its socket module.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    if (bridge::liveObjectCount().load(std::memory_order_acquire) != 0)
        return S_FALSE;
    if (loaderThreadAlive())
        return S_FALSE;
    if (socketLookupThreadsRunning())
        return S_FALSE;
    return S_OK;
}
