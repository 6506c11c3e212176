// The device core's state record and the published thread-state slot.
#include "core/api/api_core_state.h"

#include "core/api/api_module_state.h"
#include "platform/win32/fibre_local.h"

namespace {

DeviceCoreState gCoreState;

// Field by field, so that threads reading the atomics while the block resets see a value, not a torn write.
void resetCoreState(DeviceCoreState &s) {
    s.lastTimerDispatchMs = 0;
    s.exitCode = 0;
    s.previousExitCode = 0;
    s.applicationEntry = nullptr;
    s.lastYieldMs.store(0);
    s.threadStateSlot = 0;
    s.pauseSemaphoreA = nullptr;
    s.pauseSemaphoreB = nullptr;
    s.pauseSemaphoreUsers.store(0);
    s.suspendRequestActive.store(0);
    s.pauseRequested.store(0);
    s.threadsInPauseHandling.store(0);
    s.runningModules.store(0);
    s.wasPaused.store(0);
    s.quitRequested.store(0);
    s.applicationState.store(0);
    s.applicationMainRunning.store(0);
    s.appVersionMajor = 0;
    s.appVersionMinor = 0;
    s.appArchitecture = 0;
    s.acceptKeyLeft = 0;
    s.acceptKeyRight = 0;
    s.keepDisplayAwakeSeconds = 0;
}

} // namespace

// The slot also lives in the state block, but a zeroed block would read as slot 0, which may be someone
// else's; this copy says "none" while the core is down.
std::atomic<DWORD> core_state_detail::gThreadStateSlot{FLS_OUT_OF_INDEXES};

DeviceCoreState &deviceCoreState() { return gCoreState; }

void deviceCoreSetThreadStateSlot(DWORD slot) {
    core_state_detail::gThreadStateSlot.store(slot, std::memory_order_release);
}

void deviceCoreClaimState() {
    if (moduleStateClaimBit(kBlockDeviceCore))
        resetCoreState(gCoreState);
}

void deviceCoreResetState() { resetCoreState(gCoreState); }
