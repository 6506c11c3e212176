/*
 * Blocks the calling front-end thread by passing its millisecond count unchanged to threadSleep.
 */
#include "bridge/extension_classes.h"

#include "core/shims/shim_abi_call.h"
#include "core/threads/thread_records.h"

namespace qor_native {

HRESULT qorExtensionsNativeInterface::Sleep(std::int32_t milliseconds) {
    return bridge::abiCall([milliseconds] { threadSleep(milliseconds); });
}

} // namespace qor_native
