/*
 * Brings the device core up before the modules and takes it down after them. The start gathers
 * what can fail first, namely the thread-state slot, two semaphores and the front end's device,
 * and connects the other parts of the runtime only when all of it succeeded. The stop disconnects
 * them first and then frees the resources. deviceCoreSetFrontEndStart must have installed a
 * working function beforehand, as the default one fails the start.
 */
#include "core/device/device_core.h"

#include "core/api/api_errors.h"
#include "core/api/api_module_state.h"
#include "core/device/device_modules.h"
#include "core/device/device_pause.h"
#include "core/device/device_properties.h"
#include "core/memory/memory_seams.h"
#include "core/threads/thread_seams.h"
#include "platform/win32/fibre_local.h"
#include "platform/win32/semaphore.h"

namespace {

constexpr LONG kPauseSemaphoreLimit = 0x7FFFFFFF;

int32_t noFrontEndDevice() { return 1; }

// The pause handling as an exiting thread reaches it.
const seam::DeviceServices kThreadDevice{deviceHandlePause};

// The device's free-memory figure (QOR_DEVICE_INT_MEMORY_KB) for the memory device's messages, asked without
// recording its errors.
int32_t freeMemoryFigure() {
    ErrorInternalSection internal;
    return qorDeviceGetInt(QOR_DEVICE_INT_MEMORY_KB);
}

std::atomic<DeviceFrontEndStart> gFrontEndStart{noFrontEndDevice};

// Clearing the caller's handle makes a second close harmless, and a null from a failed creation
// can be passed in.
void closeSemaphore(HANDLE &semaphore) {
    if (semaphore != nullptr)
        CloseHandle(semaphore);
    semaphore = nullptr;
}

} // namespace

void deviceCoreSetFrontEndStart(DeviceFrontEndStart start) {
    // Null restores the failing default, so the start can call the stored pointer without a test.
    gFrontEndStart.store(start != nullptr ? start : noFrontEndDevice, std::memory_order_release);
}

int32_t deviceCoreStart() {
    DeviceCoreState &s = deviceCoreState();
    s.applicationState.store(kAppStateRunning);
    const DWORD slot = FlsAlloc(nullptr);
    if (slot == FLS_OUT_OF_INDEXES)
        return 1;
    s.threadStateSlot = slot;
    s.pauseSemaphoreA = CreateSemaphoreExW(nullptr, 0, kPauseSemaphoreLimit, nullptr, 0, 0);
    s.pauseSemaphoreB = CreateSemaphoreExW(nullptr, 0, kPauseSemaphoreLimit, nullptr, 0, 0);
    // A failed start leaves nothing behind: the stop never runs for a core whose bit was not set.
    if (s.pauseSemaphoreA == nullptr || s.pauseSemaphoreB == nullptr ||
        gFrontEndStart.load(std::memory_order_acquire)() != 0) {
        // The front end's start is not called when a semaphore is missing, since the condition
        // stops at the first true part.
        closeSemaphore(s.pauseSemaphoreA);
        closeSemaphore(s.pauseSemaphoreB);
        FlsFree(slot);
        s.threadStateSlot = 0;
        return 1;
    }
    // From here nothing can fail, so the error path above never has to withdraw these
    // registrations.
    deviceCoreSetThreadStateSlot(slot);
    seam::setDeviceServices(&kThreadDevice);
    qor::memorySetFreeBytesSource(freeMemoryFigure);
    s.runningModules.fetch_or(kModuleCore, std::memory_order_acq_rel);
    return 0;
}

void deviceCoreStop() {
    seam::setDeviceServices(nullptr);
    qor::memorySetFreeBytesSource(nullptr);
    DeviceCoreState &s = deviceCoreState();
    devicePauseSemaphoresClose();
    // The published slot is invalidated before it is freed, so that later lookups do not use an
    // index the system may hand out again.
    deviceCoreSetThreadStateSlot(FLS_OUT_OF_INDEXES);
    FlsFree(s.threadStateSlot);
    s.runningModules.fetch_and(~uint32_t{kModuleCore}, std::memory_order_acq_rel);
    moduleStateReleaseBit(kBlockDeviceCore);
    // Must come last, as the steps above still read the slot and the module bits from this state.
    deviceCoreResetState();
}
