// The qorOSExec extension's member and its row of the built-in extensions (registered under both names). The URL
// becomes a Uri and goes to the platform's launcher on the front end's UI thread, through the runtime's UI-thread
// calls; the calling thread waits until the launch has run, never for the launched handler.
#include "ext/url_launch/url_launch_extension.h"

#include "core/api/api_errors.h"
#include "core/device/device_yield.h"
#include "core/events/event_ui_thread.h"
#include "core/ext/ext_builtin.h"
#include "core/text/str_convert.h"
#include "platform/rt/uri.h"
#include "platform/system/launcher.h"

namespace url_launch {

int32_t urlLaunchOnUIThread(intptr_t url) {
    try {
        const rt::HString text = convUtf8ToString(reinterpret_cast<const char *>(url));
        rt::ComPtr<IUriRuntimeClass> uri;
        if (FAILED(rt::Uri::CreateUri(text.get(), uri.put())))
            return kLaunchFailed;
        // Whether a handler was found is never known: the operation is let go at once.
        rt::ComPtr<IAsyncOperation<bool>> operation;
        return SUCCEEDED(rt::system::Launcher::LaunchUriAsync(uri.get(), operation.put())) ? kLaunchStarted
                                                                                           : kLaunchFailed;
    } catch (...) {
        // Nothing may unwind into the front end's UI thread.
        return kLaunchFailed;
    }
}

} // namespace url_launch

using namespace url_launch;

extern "C" {

int32_t qorOSExecExecute(const char *url, uint8_t exitFlag) {
    if (url == nullptr || url[0] == '\0')
        return 1;
    // 0 when the call never ran: no dispatcher (error 5) or a refusal (error 6), both on device 0.
    const int32_t launched =
        threadCallOnUIThread(reinterpret_cast<void *>(&urlLaunchOnUIThread), 1, reinterpret_cast<intptr_t>(url));
    if (launched == kLaunchFailed)
        errorRecord(kOSExecHash, kErrorFailed, kSeverityNormal);
    if (exitFlag != 0)
        qorDeviceExit(0);
    return launched == kLaunchStarted ? 0 : 1;
}

} // extern "C"

void *const url_launch::kOSExecMembers[QOR_OSEXEC_MEMBER_COUNT] = {reinterpret_cast<void *>(&qorOSExecExecute)};

// The qorOSExec row of the built-in extensions: no start, stop or globals.
namespace {
const intptr_t kOSExecFlags[QOR_OSEXEC_MEMBER_COUNT] = {};
} // namespace
extern const ExtBuiltInRow kOSExecExtension{"qorOSExec",  "qorExtOSExec", kOSExecMembers, QOR_OSEXEC_MEMBER_COUNT,
                                            kOSExecFlags, nullptr,        nullptr,        0};
