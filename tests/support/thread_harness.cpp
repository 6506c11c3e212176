#include "support/thread_harness.h"

#include "core/device_core.h"
#include "core/device_errors.h"
#include "core/device_modules.h"
#include "core/device_pause.h"
#include "core/device_yield.h"
#include "core/fibre_module.h"
#include "core/thread_api_state.h"
#include "core/thread_core_module.h"
#include "core/thread_exit_exception.h"
#include "core/thread_parking.h"
#include "core/threads.h"
#include "core/threads_seams.h"

namespace {
// The registry keeps the thread extension's error slot once it exists; until then the harness does.
ExtensionErrorSlot gThreadSlot;

ExtensionErrorSlot *lookupSlot(uint32_t hash) { return hash == threadExtensionHash() ? &gThreadSlot : nullptr; }

int32_t frontEndStart() { return 0; }

constexpr uint32_t kHarnessModules = kModuleCallbacks | kModuleThreadCore | kModuleFibre;
} // namespace

ThreadHarness::ThreadHarness() {
    seam::standin::use(true);
    seam::standin::eventsReset();
    seam::standin::clearSettings();
    deviceHooks() = DeviceHooks{};
    deviceSetStopTimeoutMs(kHandshakeTimeoutMs);
    deviceSetQuitTime(0);
    deviceArmQuitTime(false);
    gThreadSlot.takeCode();
    errorSetExtensionSlotLookup(lookupSlot);
    deviceCoreClaimState();
    deviceCoreSetFrontEndStart(frontEndStart);
    deviceCoreStart();
    deviceCoreState().runningModules.fetch_or(kHarnessModules);
}

ThreadHarness::~ThreadHarness() {
    deviceCoreState().runningModules.fetch_and(~kHarnessModules);
    deviceCoreStop();
    errorSetExtensionSlotLookup(nullptr);
    seam::standin::eventsReset();
    seam::standin::use(false);
}

void ThreadHarness::runMain(const std::function<void()> &main) {
    std::thread loader([&] {
        fibreModuleStart();
        threadCoreStart();
        DeviceCoreState &core = deviceCoreState();
        core.applicationMainRunning.store(1);
        errorRecordingResume();
        apiLockRelease();
        try {
            main();
        } catch (const ThreadExitException &) {
            mainUnwound_.store(true);
        }
        apiLockAcquire();
        threadShutdownWait();
        core.applicationMainRunning.store(0);
        threadCoreStop();
        fibreModuleStop();
    });
    loader.join();
}
