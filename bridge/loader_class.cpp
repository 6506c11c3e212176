// qorLoader::Start.
#include "bridge/loader_class.h"

#include "core/loader/loader_thread.h"
#include "core/shims/shim_abi_call.h"

HRESULT qor_native::qorLoader::Start() {
    return bridge::abiCall([] { loaderStart(); });
}
