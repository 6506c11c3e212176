// What the Media Foundation stand-in's files share: the call log, failure injection, the start-up count and the
// classes CoCreateInstanceFromApp can make.
#pragma once

#include <string>

#include "platform/mf/host.h"
#include "platform/mf/mfapi.h"

namespace mf {

void logCall(const std::string &line);
// The injected result for this call, consuming one use; S_OK when none.
HRESULT injected(mf_host::Call call);
// Whether a start-up is in force.
bool started();
mf_host::Counters startupCounts();
void resetStartupCounts();
// A new object of the class with one reference, or null for a class the stand-in does not offer.
IUnknown *createObject(REFCLSID clsid);
// The engines' side of the host surface.
int enginesAlive();
void enginesAdvance(int64_t ms);
void enginesWaitIdle();
void enginesCompleteLoads();
void enginesRaise(uint32_t event, uintptr_t param1, uint32_t param2);

} // namespace mf
