// URL launching as the services script sees it. The runtime opens URLs through the platform's launcher on the
// front end's UI thread, with no front-end object of its own; this service logs every launch the launcher records
// and can make the next launches fail.
#pragma once

#include <memory>

#include "frontend/scripted_service.h"

namespace frontend {

// The "launch ..." lines of a services script:
//   launch fail [HRESULT]   the next launch fails with the code (default E_FAIL)
// Every launch is logged as "launch LaunchUriAsync URI -> ok" (or the failure code).
std::unique_ptr<ScriptedService> makeUrlLaunchService(ServiceLog *log);

} // namespace frontend
