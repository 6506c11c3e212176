/*
 * Starts the device core with a module table of no rows and a stub front-end start, attaches the
 * constructing thread when asked, and unwinds it all in the destructor.
 */
#include "support/core_test_environment.h"

#include "core/api/api_module_state.h"
#include "core/device/device_core.h"

namespace {
int32_t frontEndStarts() { return 0; }
} // namespace

CoreTestEnvironment::CoreTestEnvironment() : CoreTestEnvironment(Options{}) {}

CoreTestEnvironment::CoreTestEnvironment(Options options) {
    deviceModulesInjectTable(nullptr, 0);
    // Static, so the injected pointer outlives the constructor; the single element is there
    // because C++ has no zero-length arrays.
    static const DeviceModule kNoRows[1] = {};
    deviceModulesInjectTable(kNoRows, 0);
    deviceCoreSetFrontEndStart(frontEndStarts);
    started_ = deviceModulesStart(0) == 0;
    if (started_ && options.attachCallingThread)
        state_ = attachCurrentThread(options.errorRecordingDepth);
}

CoreTestEnvironment::~CoreTestEnvironment() {
    // Null when attaching was declined or failed, so the detach matches an attach.
    if (state_ != nullptr)
        deviceThreadDetach();
    deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
    deviceModulesInjectTable(nullptr, 0);
    deviceCoreSetFrontEndStart(nullptr);
    moduleStateResetAll();
}

ThreadApiState *CoreTestEnvironment::attachCurrentThread(int32_t errorRecordingDepth) {
    ThreadApiState *state = deviceThreadAttach();
    if (state != nullptr)
        state->errorRecordingDepth = errorRecordingDepth;
    return state;
}
