#include "core/device/device_pause.h"

#include "core/device/device_modules.h"

#include <atomic>
#include <mutex>

#include "core/device/device_yield.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"
#include "core/threads/thread_seams.h"

namespace {
std::atomic<int32_t> gStopTimeoutMs{kHandshakeTimeoutMs};

// A module whose callbacks hear of the pause (the GL module, when its application asks for it).
bool glWantsCallbacks() { return deviceModulesSuspendWithApp(); }

HANDLE loadSemaphore(HANDLE &field) { return std::atomic_ref<HANDLE>(field).load(); }

// One use of the pause semaphores. The front end's suspend and resume wait on them from its own threads while
// the application may quit and stop the core; the stop withdraws the handles first and closes them only after
// every use in flight has ended, so a use either sees no semaphore or one that stays open until it is done.
class PauseSemaphores {
public:
    PauseSemaphores() : core_(deviceCoreState()) { core_.pauseSemaphoreUsers.fetch_add(1); }
    ~PauseSemaphores() { core_.pauseSemaphoreUsers.fetch_sub(1); }
    PauseSemaphores(const PauseSemaphores &) = delete;
    PauseSemaphores &operator=(const PauseSemaphores &) = delete;
    HANDLE acknowledgePause() const { return loadSemaphore(core_.pauseSemaphoreA); }
    HANDLE acknowledgeResume() const { return loadSemaphore(core_.pauseSemaphoreB); }

private:
    DeviceCoreState &core_;
};

void releaseIfOpen(HANDLE semaphore) {
    if (semaphore != nullptr)
        sysSemaphore::release(semaphore);
}
} // namespace

void deviceSetStopTimeoutMs(int32_t ms) { gStopTimeoutMs.store(ms); }

bool deviceSuspend(bool wait) {
    DeviceCoreState &core = deviceCoreState();
    PauseSemaphores semaphores;
    HANDLE pauseDone = semaphores.acknowledgePause();
    HANDLE resumeDone = semaphores.acknowledgeResume();
    if (!seam::deviceCoreUp() || pauseDone == nullptr || resumeDone == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> pause(threadCoreGlobals().pauseMutex);
        if (core.suspendRequestActive.load() != 0)
            return false;
        core.suspendRequestActive.store(1);
        sysSemaphore::drain(pauseDone);
        sysSemaphore::drain(resumeDone);
        core.pauseRequested.store(1);
    }
    // A thread asleep in a yield without limit must wake to reach the pause.
    threadWakeThreads(kWakeAllThreads);
    if (wait)
        threadHandshakeWait(pauseDone, kHandshakeTimeoutMs);
    return true;
}

bool deviceResume(bool wait) {
    DeviceCoreState &core = deviceCoreState();
    PauseSemaphores semaphores;
    HANDLE resumeDone = semaphores.acknowledgeResume();
    if (!seam::deviceCoreUp() || resumeDone == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> pause(threadCoreGlobals().pauseMutex);
        if (core.suspendRequestActive.load() == 0)
            return false;
        core.suspendRequestActive.store(0);
        core.pauseRequested.store(0);
        threadResumeWorld();
    }
    if (wait)
        threadHandshakeWait(resumeDone, kHandshakeTimeoutMs);
    return true;
}

void devicePauseSemaphoresClose() {
    DeviceCoreState &core = deviceCoreState();
    HANDLE pauseDone = std::atomic_ref<HANDLE>(core.pauseSemaphoreA).exchange(nullptr);
    HANDLE resumeDone = std::atomic_ref<HANDLE>(core.pauseSemaphoreB).exchange(nullptr);
    // A suspend or resume still waiting for its acknowledgement is let go at once: the application that would
    // have given it is ending.
    while (core.pauseSemaphoreUsers.load() != 0) {
        releaseIfOpen(pauseDone);
        releaseIfOpen(resumeDone);
        threadSleep(1);
    }
    sysSemaphore::close(pauseDone);
    sysSemaphore::close(resumeDone);
}

void deviceHandlePause() {
    DeviceCoreState &core = deviceCoreState();
    seam::ApiState *state = seam::currentApiState();
    if (state == nullptr || state->inPauseHandling.load() != 0 || core.quitRequested.load() != 0)
        return;
    state->inPauseHandling.store(1);
    core.wasPaused.store(1);
    core.applicationState.store(kAppStatePaused);
    seam::callbackDispatchNow(kDeviceCore, kDeviceCallbackPause);
    bool gl = glWantsCallbacks();
    if (gl)
        seam::callbackDispatchNow(kDeviceGL, kGLCallbackSuspend);

    state->parkedForPause.store(1);
    core.threadsInPauseHandling.fetch_add(1);
    devicePauseCheck();
    state->parkedForPause.store(0);
    state->inPauseHandling.store(0);

    if (gl)
        seam::callbackDispatchNow(kDeviceGL, kGLCallbackResume);
    int32_t left = core.threadsInPauseHandling.fetch_sub(1) - 1;
    seam::callbackDispatchNow(kDeviceCore, kDeviceCallbackResume);
    seam::callbackDispatchPending();
    if (left == 0) {
        PauseSemaphores semaphores;
        releaseIfOpen(semaphores.acknowledgeResume());
    }
}

void devicePauseCheck() {
    DeviceCoreState &core = deviceCoreState();
    ThreadCoreGlobals &g = threadCoreGlobals();
    {
        // The request is read and the resume generation sampled together, under the mutex the front
        // end's resume takes: a resume that withdraws this request moves the generation past the sample.
        std::unique_lock<std::mutex> pause(g.pauseMutex);
        if (core.pauseRequested.load() == 0) {
            pause.unlock();
            if (core.threadsInPauseHandling.load() == 0) {
                PauseSemaphores semaphores;
                releaseIfOpen(semaphores.acknowledgeResume());
            }
            return;
        }
        threadDrainResume();
    }
    if (threadCountPauseListeners() != 0) {
        threadParkSelf(true);
        return;
    }
    {
        std::unique_lock<std::mutex> pause(g.pauseMutex);
        if (core.pauseRequested.load() == 0) {
            // Withdrawn: by a resume (already past the sample, so the park returns at once) or by
            // another thread that became the last pauser (the park lasts until the resume).
            pause.unlock();
            threadParkSelf(true);
            return;
        }
        // This thread is the last to pause. The request becomes a stop under the same mutex, so a
        // resume either withdrew the pause before or lowers this stop after.
        core.pauseRequested.store(0);
        threadStopRaise();
    }
    threadStopWait(gStopTimeoutMs.load());
    deviceEnterPause();
    threadParkSelf(true);
    deviceLeavePause();
}

void deviceEnterPause() {
    seam::callbackDispatchPending();
    // Sound, audio and video are told the application is suspended, and the surface's presenter trims.
    deviceModulesSuspend();
    PauseSemaphores semaphores;
    releaseIfOpen(semaphores.acknowledgePause());
}

void deviceLeavePause() {
    DeviceCoreState &core = deviceCoreState();
    bool quitting = seam::deviceCoreUp() && core.quitRequested.load() != 0;
    // Unless quitting, sound, audio and video are told the application is resumed; then every held key is let
    // go and the whole surface counts as changed.
    deviceModulesResume(quitting);
    // A quit requested during the pause keeps the quitting state.
    if (core.quitRequested.load() == 0)
        core.applicationState.store(kAppStateRunning);
}

void deviceNotifyVolumeKey(bool up) {
    int32_t id = up ? kDeviceCallbackVolumeUp : kDeviceCallbackVolumeDown;
    if (!seam::callbackAnyRegistered(kDeviceCore, id))
        return;
    const unsigned char payload[2] = {static_cast<unsigned char>(up ? 1 : 0), 0};
    seam::callbackPost(kDeviceCore, id, payload, sizeof payload, false);
}

uint8_t qorDeviceCheckPaused() { return deviceCoreState().wasPaused.exchange(0) != 0 ? 1 : 0; }
