// Windows.System.Launcher as far as a runtime uses it: opening a URI with the system's handler. Here no handler
// is ever started (no program, no shell): each launch is recorded for the host (platform/system/host.h), which can
// also make the next launches fail. The operation a launch returns completes at once with true.
#pragma once

#include "platform/rt/async_operation.h"
#include "platform/rt/uri.h"

namespace rt::system {

// The statics of Launcher (ILauncherStatics).
class Launcher {
public:
    // E_POINTER without a URI or an out pointer; the host's scripted failure for a launch it makes fail.
    static HRESULT LaunchUriAsync(IUriRuntimeClass *uri, IAsyncOperation<bool> **operation);
};

} // namespace rt::system
