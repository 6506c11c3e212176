#include "support/thread_harness.h"

#include "core/memory/memory_loader_heap.h"
#include "support/thread_standins.h"

#include "core/api/api_errors.h"
#include "core/api/api_thread_exit.h"
#include "core/api/api_thread_state.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/device/device_pause.h"
#include "core/device/device_yield.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"
#include "core/threads/thread_seams.h"

namespace {
// The registry keeps the thread extension's error slot once it exists; until then the harness does.
ExtensionErrorSlot gThreadSlot;

ExtensionErrorSlot *lookupSlot(uint32_t hash) { return hash == threadExtensionHash() ? &gThreadSlot : nullptr; }

int32_t frontEndStart() { return 0; }

constexpr uint32_t kHarnessModules = kModuleCallbacks | kModuleThreadCore | kModuleFibre;
} // namespace

ThreadHarness::ThreadHarness() {
    // The event queue keeps its records in the loader's internal heap, as in a real run.
    qor::loaderHeapCreate();
    seam::standin::use(true);
    seam::standin::eventsReset();
    seam::standin::clearSettings();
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
    qor::loaderHeapDestroy();
}

void ThreadHarness::runMain(const std::function<void()> &main) {
    std::thread loader([&] {
        fibreModuleStart();
        threadCoreStart();
        DeviceCoreState &core = deviceCoreState();
        core.applicationMainRunning.store(1);
        errorRecordingResume();
        apiLockRelease();
        // An exception that left the std::thread function would call std::terminate. Catching the
        // exit unwind here also lets the shutdown wait and the module stops run however the main
        // ended.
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
