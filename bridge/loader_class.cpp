// qorLoader::Start and the outcome of the thread it started.
#include "bridge/loader_class.h"

#include "core/loader/loader_thread.h"
#include "core/shims/shim_abi_call.h"
#include "core/text/str_convert.h"
#include "platform/rt/exceptions.h"

HRESULT qor_native::qorLoader::Start() {
    return bridge::abiCall([] { loaderStart(); });
}

HRESULT qor_native::qorLoader::GetOutcome(bool *applicationRan, HSTRING *reason) {
    if (!applicationRan || !reason)
        return E_POINTER;
    *applicationRan = false;
    *reason = nullptr;
    return bridge::abiCall([&] {
        // The thread notes its end after the loader main has returned, so an ended outcome is whole.
        const LoaderOutcome outcome = loaderOutcome();
        if (!outcome.ended)
            throw rt::COMException(E_ILLEGAL_METHOD_CALL, "the loader thread has not ended");
        if (outcome.applicationRan) {
            *applicationRan = true;
            return;
        }
        *reason = convUtf8ToString(outcome.reason).detach();
    });
}
