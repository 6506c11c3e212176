/*
 * Runs the application's yield: it dispatches queued callbacks and due timers, then waits in
 * slices until the time is up or the thread's woken flag is set. Quit requests and interrupts set
 * that flag for the calling thread and wake the other threads. The wait itself happens in
 * deviceWaitSlice, which first honours a pending exit or pause. The quit timer is checked before
 * and after the wait, and turns into a quit request once its time has come.
 */
#include "core/device/device_yield.h"

#include <algorithm>

#include "core/api/api_yield_pending.h"
#include "core/device/device_modules.h"
#include "core/device/device_pause.h"
#include "core/device/device_properties.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"
#include "core/threads/thread_seams.h"

namespace {
std::atomic<int64_t> gQuitTimeMs{0};
std::atomic<bool> gQuitTimeArmed{false};

// Fires the due timers at most once per millisecond of the shared dispatch time.
void fireTimersOncePerMs(int64_t now) {
    std::atomic_ref<int64_t> last(deviceCoreState().lastTimerDispatchMs);
    int64_t previous = last.load();
    // Of several threads arriving in the same millisecond, one wins the exchange and dispatches.
    // With 500 stored, a call at 500 returns and a call at 501 goes on.
    if (now <= previous || !last.compare_exchange_strong(previous, now))
        return;
    seam::timerDispatch(now);
}

void devicePoll() {
    // The modules are asked only while one of them has said it has something to look at (the sockets).
    if (yieldPendingHas(kYieldPendingPoll))
        deviceModulesYieldPoll();
    int32_t requested = std::atomic_ref<int32_t>(deviceCoreState().keepDisplayAwakeSeconds).load();
    int64_t nowSeconds = seam::timerGetMs() / 1000;
    // 0 means no request is held. One made at second 100 is released from second 111 on, unless it
    // was renewed in between.
    if (requested != 0 && requested + kKeepAwakeRenewalSeconds < nowSeconds)
        deviceKeepAwakeRelease();
}

} // namespace

void deviceSetQuitTime(int64_t ms) { gQuitTimeMs.store(ms); }
void deviceArmQuitTime(bool armed) { gQuitTimeArmed.store(armed); }
int64_t deviceQuitTime() { return gQuitTimeMs.load(); }

int64_t qorDeviceYield(int32_t ms) {
    DeviceCoreState &core = deviceCoreState();
    seam::ApiState *state = seam::currentApiState();
    ThreadRecord *record = threadGetCurrentRecord();
    int64_t now = seam::timerGetMs();
    bool negative = ms < 0;
    if (negative)
        ms = 0;

    // With the last full yield at 1000 and now 1004, a yield of 3 gives 7 and returns early, while
    // a yield of 6 gives 10 and goes on. This path leaves lastYieldMs alone, so a loop of short
    // yields still reaches a full one.
    if (ms < kShortYieldWindowMs && (now - core.lastYieldMs.load()) + ms < kShortYieldWindowMs) {
        if (!negative) {
            fireTimersOncePerMs(now);
            if (record != nullptr)
                seam::callbackDispatchPending();
        }
        return now;
    }

    // A negative time, or a thread without API state, gets no callbacks or timers here: it only
    // honours exit and pause, then parks.
    if (negative || state == nullptr) {
        if (record != nullptr) {
            if (record->exitRequested.load() != 0) {
                if (state != nullptr)
                    state->woken.store(1);
                return now;
            }
            if (core.pauseRequested.load() != 0)
                deviceHandlePause();
            threadPark(true);
        }
        return now;
    }

    // The old value is put back at the end, so a yield made inside a callback does not clear the
    // flag of the yield around it.
    uint8_t savedInYield = state->inYield.exchange(1);
    // Cleared before the first dispatch: a wake that a callback causes from here on is still seen
    // by the loop. Clearing it later would lose that wake.
    state->woken.store(0);
    seam::callbackDispatchPending();
    devicePoll();
    seam::timerDispatch(seam::timerGetMs());
    seam::callbackDispatchPending();

    int32_t wait = deviceQuitTimerLimit(seam::timerGetMs(), ms);
    if (wait == 0) {
        // A zero wait still takes a slice, so that exit, pause and parking are honoured.
        deviceWaitSlice(0, seam::timerGetMs());
        // Called only for its effect: the quit time may have passed during the slice.
        deviceQuitTimerLimit(seam::timerGetMs(), 0);
    } else {
        int64_t waited = 0;
        while (state->woken.load() == 0) {
            if (wait != kWaitWithoutLimit && waited >= wait)
                break;
            int64_t sliceStart = seam::timerGetMs();
            int32_t toNext = seam::timerGetTimeToNext(sliceStart);
            // A negative answer sets no timer limit on the slice. With a wait of 100, 60 already
            // waited and the next timer in 70, the slice is 40.
            int64_t slice = toNext < 0 ? kWaitWithoutLimit : toNext;
            if (wait != kWaitWithoutLimit)
                slice = std::min<int64_t>(slice, wait - waited);
            deviceWaitSlice(static_cast<int32_t>(slice), sliceStart);
            seam::callbackDispatchPending();
            devicePoll();
            seam::timerDispatch(seam::timerGetMs());
            seam::callbackDispatchPending();
            // Time spent in callbacks and timers counts too, so slow ones shorten the remaining
            // wait.
            waited += seam::timerGetMs() - sliceStart;
        }
        // A wake that came after the last dispatch of the loop ended it: the event it announced is queued (every post
        // appends before it wakes), so it runs in this yield rather than the next one.
        seam::callbackDispatchPending();
        seam::timerDispatch(seam::timerGetMs());
        deviceQuitTimerLimit(seam::timerGetMs(), wait);
    }

    now = seam::timerGetMs();
    state->woken.store(0);
    state->inYield.store(savedInYield);
    core.lastYieldMs.store(now);
    return now;
}

void qorDeviceYieldUntilEvent(int32_t ms) {
    DeviceCoreState &core = deviceCoreState();
    // Once quit is requested, an unlimited wait could hold up the application's exit, so this
    // yields with 0 instead.
    if (seam::deviceCoreUp() && core.quitRequested.load() != 0) {
        qorDeviceYield(0);
        return;
    }
    seam::ApiState *state = seam::currentApiState();
    if (state != nullptr)
        state->yieldUntilEventDepth.fetch_add(1);
    qorDeviceYield(ms == 0 ? kWaitWithoutLimit : ms);
    if (state != nullptr)
        state->yieldUntilEventDepth.fetch_sub(1);
}

void qorDeviceInterruptYield() {
    if (seam::ApiState *state = seam::currentApiState())
        state->woken.store(1);
    if (threadHasOthers())
        threadWakeThreads(reinterpret_cast<intptr_t>(threadGetCurrentRecord()));
}

int32_t qorDeviceRequestQuit() {
    DeviceCoreState &core = deviceCoreState();
    {
        // The mutex covers the whole change from paused to quitting. The paused test must come
        // before the new state is stored, or the suspended threads would not be resumed.
        std::lock_guard<std::mutex> pause(threadCoreGlobals().pauseMutex);
        core.quitRequested.store(1);
        // A paused application can quit: its threads are released.
        if (core.applicationState.load() == kAppStatePaused && core.suspendRequestActive.load() != 0) {
            core.suspendRequestActive.store(0);
            core.pauseRequested.store(0);
            threadResumeWorld();
        }
        core.applicationState.store(kAppStateQuitting);
    }
    // Posted before any wake, so a thread that wakes finds the event already queued.
    seam::callbackPost(kDeviceCore, kDeviceCallbackQuit, nullptr, 0, false);
    if (seam::ApiState *state = seam::currentApiState())
        state->woken.store(1);
    if (threadHasOthers())
        return threadWakeThreads(reinterpret_cast<intptr_t>(threadGetCurrentRecord())) ? 1 : 0;
    return 0;
}

uint8_t qorDeviceCheckQuitRequest() {
    return seam::deviceCoreUp() && deviceCoreState().quitRequested.load() != 0 ? 1 : 0;
}

void qorDeviceExit(int32_t code) {
    // Only the low 8 bits are stored: 256 becomes 0, while threadExitAll receives the full code.
    deviceCoreState().exitCode = static_cast<uint8_t>(code);
    threadExitAll(true, code);
}

void deviceWaitSlice(int32_t ms, int64_t now) {
    ThreadRecord *record = threadGetCurrentRecord();
    if (record == nullptr)
        return;
    seam::ApiState *state = seam::currentApiState();
    if (record->exitRequested.load() != 0) {
        if (state != nullptr)
            state->woken.store(1);
        return;
    }
    if (deviceCoreState().pauseRequested.load() != 0)
        deviceHandlePause();
    if (ms != 0 && state != nullptr && state->wakeSemaphore != nullptr) {
        // The slice is counted from the caller's now, so time spent in a pause is deducted. With
        // now 1000, ms 20 and the pause over at 1050, the rest is -30 and the thread parks without
        // sleeping.
        int64_t rest = now + ms - seam::timerGetMs();
        if (rest <= 0 && ms != kWaitWithoutLimit) {
            threadPark(true);
            return;
        }
        // Both guards end with this block, in reverse order, before the thread parks below.
        ApiLockReleased released;
        BlockingSection blocking(BlockingKind::Yield);
        sysSemaphore::wait(state->wakeSemaphore, ms == kWaitWithoutLimit ? -1 : rest);
    }
    threadPark(true);
}

int64_t deviceWaitFor(int32_t ms) {
    int64_t start = seam::timerGetMs();
    ThreadRecord *record = threadGetCurrentRecord();
    if (record == nullptr) {
        threadSleep(ms);
        return seam::timerGetMs() - start;
    }
    int64_t elapsed = 0;
    // A wake can end a slice early, so slices repeat until the time has passed. An exit request
    // ends the loop sooner, and the result is then less than ms.
    while (elapsed < ms && record->exitRequested.load() == 0) {
        deviceWaitSlice(static_cast<int32_t>(ms - elapsed), seam::timerGetMs());
        elapsed = seam::timerGetMs() - start;
    }
    return elapsed;
}

int32_t deviceQuitTimerLimit(int64_t now, int32_t wait) {
    int64_t quitTime = gQuitTimeMs.load();
    if (!gQuitTimeArmed.load() || quitTime == 0)
        return wait;
    // With the quit time at 5000, now 4900 and a wait of 300, the result is 100; a wait without
    // limit is cut to 100 as well.
    if (now < quitTime)
        return static_cast<int32_t>(std::min<int64_t>(wait, quitTime - now));
    qorDeviceRequestQuit();
    // Zero disables the timer, so later calls do not request quit again.
    gQuitTimeMs.store(0);
    return 0;
}
