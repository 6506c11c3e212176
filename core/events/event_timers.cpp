#include "core/events/event_timers.h"

#include "core/api/api_module_ops.h"

#include "core/threads/thread_seams.h"

#include "core/api/api_clock.h"
#include "core/api/api_core_state.h"
#include "core/api/api_errors.h"
#include "core/api/api_yield_pending.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_seams.h"
#include "platform/win32/time_zone.h"

#include <atomic>
#include <cstring>
#include <mutex>

using namespace callback_seams;

namespace {

TimerModuleState gTimerState; // block 20; the cache fields are guarded by gCacheMutex
std::mutex gCacheMutex;       // the offset cache is read and written by any thread
std::atomic<bool> gSlotReady{false};
std::atomic<int32_t> gSlot{0};
// Timers set on all threads together; above zero it holds the yield's timers bit up.
std::atomic<int32_t> gTimersSet{0};

// Both limits of a time stamp in ms since 1970 that the file-time conversion can take.
constexpr int64_t kMinUtcMs = -kFileTimeUnixEpochSeconds * 1000;
constexpr int64_t kMaxUtcMs = 0x7FFFFFFFFFFFFFFFLL / 10000 - kFileTimeUnixEpochSeconds * 1000;

ThreadTimerBlock *blockFromSlot() {
    if (!gSlotReady.load(std::memory_order_acquire)) {
        return nullptr;
    }
    return static_cast<ThreadTimerBlock *>(threadTlsGetValue(gSlot.load(std::memory_order_relaxed)));
}

void removeAt(ThreadTimerBlock *block, int32_t index) {
    for (int32_t i = index; i + 1 < block->count; ++i) {
        block->records[i] = block->records[i + 1];
    }
    --block->count;
    block->records[block->count] = TimerRecord{};
    yieldPendingCountDown(gTimersSet, kYieldPendingTimers);
}

int64_t currentOffsetByZone() {
    TIME_ZONE_INFORMATION zone;
    DWORD id = GetTimeZoneInformation(&zone);
    if (id == TIME_ZONE_ID_INVALID) {
        return 0;
    }
    int64_t minutes = -static_cast<int64_t>(zone.Bias);
    if (id == TIME_ZONE_ID_DAYLIGHT) {
        minutes -= zone.DaylightBias;
    }
    return minutes * 60000;
}

// Local minus UTC at `utcMs` through the file- and system-time conversions; false when a step fails.
bool offsetAtInstant(int64_t utcMs, int64_t &offset) {
    if (utcMs < kMinUtcMs || utcMs > kMaxUtcMs) {
        return false;
    }
    uint64_t ticks = static_cast<uint64_t>(utcMs + kFileTimeUnixEpochSeconds * 1000) * 10000;
    FILETIME utcFile{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utcSystem;
    SYSTEMTIME localSystem;
    FILETIME localFile;
    TIME_ZONE_INFORMATION zone;
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID || !FileTimeToSystemTime(&utcFile, &utcSystem) ||
        !SystemTimeToTzSpecificLocalTime(&zone, &utcSystem, &localSystem) ||
        !SystemTimeToFileTime(&localSystem, &localFile)) {
        return false;
    }
    uint64_t localTicks = (static_cast<uint64_t>(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime;
    // Both sides keep whole milliseconds of the UTC input, so compare in ms.
    offset = static_cast<int64_t>(localTicks / 10000) - static_cast<int64_t>(ticks / 10000);
    return true;
}

} // namespace

namespace {
// The timers as the thread module and the yield reach them; the clock is qorTimerGetMs.
const seam::TimerServices kThreadTimers{nullptr, timerDispatch, timerGetTimeToNext, timerThreadInit,
                                        timerThreadTerminate};
} // namespace

int32_t timerModuleStart() {
    moduleStateClaim(kTimerStateBlock, &gTimerState, sizeof(gTimerState));
    clockEnsureBase();
    const int64_t started = qorTimerGetMs();
    deviceCoreState().lastYieldMs.store(started);
    deviceCoreState().lastTimerDispatchMs = started;
    gTimerState.slotIndex = threadTlsAlloc();
    gSlot.store(gTimerState.slotIndex, std::memory_order_relaxed);
    gSlotReady.store(true, std::memory_order_release);
    timerThreadInit();
    seam::setTimerServices(&kThreadTimers);
    return 0;
}

void timerModuleStop() {
    seam::setTimerServices(nullptr);
    timerThreadTerminate();
    if (gSlotReady.exchange(false)) {
        threadTlsFree(gSlot.load());
    }
    std::lock_guard<std::mutex> g(gCacheMutex);
    moduleStateRelease(kTimerStateBlock, &gTimerState, sizeof(gTimerState));
}

void timerThreadInit() {
    if (!gSlotReady.load(std::memory_order_acquire) || blockFromSlot() != nullptr) {
        return;
    }
    auto *block = static_cast<ThreadTimerBlock *>(qorMallocOS(sizeof(ThreadTimerBlock), true));
    if (block != nullptr) {
        std::memset(block, 0, sizeof(*block));
    }
    threadTlsSetValue(gSlot.load(std::memory_order_relaxed), block);
}

void timerThreadTerminate() {
    ThreadTimerBlock *block = blockFromSlot();
    if (block == nullptr) {
        return;
    }
    threadTlsSetValue(gSlot.load(std::memory_order_relaxed), nullptr);
    if (block->count > 0) {
        yieldPendingCountDown(gTimersSet, kYieldPendingTimers, block->count);
    }
    qorFreeOS(block);
}

ThreadTimerBlock *timerCurrentBlock() {
    if (!deviceModuleIsUp(kTimerModuleBit)) {
        return nullptr;
    }
    return blockFromSlot();
}

int32_t timerGetTimeToNext(int64_t now) {
    if (!deviceModuleIsUp(kTimerModuleBit)) {
        errorRecord(kDeviceTimer, kTimerErrorUnavailable, 1);
        return -1;
    }
    ThreadTimerBlock *block = blockFromSlot();
    if (block == nullptr || block->count == 0) {
        return kTimerNoLimit;
    }
    int64_t rest = block->records[0].dueTime - now;
    if (rest < 0) {
        return 0;
    }
    return rest > kTimerLongestWait ? kTimerLongestWait : static_cast<int32_t>(rest);
}

void timerDispatch(int64_t now) {
    // A thread's timers are set by the thread itself, so its own set is always seen here.
    if (!yieldPendingHas(kYieldPendingTimers)) {
        return;
    }
    for (;;) {
        // Read the block again each time: a callback may set or cancel timers, or end the thread.
        ThreadTimerBlock *block = timerCurrentBlock();
        if (block == nullptr || block->count == 0 || block->records[0].dueTime > now) {
            return;
        }
        TimerRecord due = block->records[0];
        removeAt(block, 0);
        callbackInvokeApplication(due.callback, static_cast<void *>(nullptr), due.userData);
        deviceWakeThread(threadGetCurrentRecord());
    }
}

int32_t timerSet(uint32_t ms, TimerCallback fn, void *userData) {
    if (!deviceModuleIsUp(kTimerModuleBit)) {
        return kTimerErrorUnavailable;
    }
    if (fn == nullptr) {
        return kTimerErrorBadParameter;
    }
    ThreadTimerBlock *block = blockFromSlot();
    if (block == nullptr) {
        return kTimerErrorOutOfMemory;
    }
    // Setting a pending timer again moves it; the cancel comes first, so a full block can still re-set one.
    errorRecordingSuspend();
    timerCancel(fn, userData);
    errorRecordingResume();
    if (block->count >= kTimersPerThread) {
        return kTimerErrorTooMany;
    }
    const int64_t due = qorTimerGetMs() + static_cast<int64_t>(ms);
    int32_t at = 0;
    while (at < block->count && block->records[at].dueTime <= due) {
        ++at;
    }
    for (int32_t i = block->count; i > at; --i) {
        block->records[i] = block->records[i - 1];
    }
    block->records[at] = TimerRecord{due, fn, userData};
    ++block->count;
    yieldPendingCountUp(gTimersSet, kYieldPendingTimers);
    return 0;
}

int32_t timerCancel(TimerCallback fn, void *userData) {
    if (!deviceModuleIsUp(kTimerModuleBit)) {
        return kTimerErrorUnavailable;
    }
    if (fn == nullptr) {
        return kTimerErrorBadParameter;
    }
    ThreadTimerBlock *block = blockFromSlot();
    if (block == nullptr) {
        return kTimerErrorNotFound;
    }
    for (int32_t i = 0; i < block->count; ++i) {
        if (block->records[i].callback == fn && block->records[i].userData == userData) {
            removeAt(block, i);
            return 0;
        }
    }
    return kTimerErrorNotFound;
}

int64_t timerLocalTimeOffset(const int64_t *utcTime) {
    const uint8_t major = deviceCoreState().appVersionMajor;
    const uint8_t minor = deviceCoreState().appVersionMinor;
    const bool perInstant = major > 4 || (major == 4 && minor >= 33);
    if (perInstant && utcTime != nullptr) {
        int64_t offset = 0;
        if (offsetAtInstant(*utcTime, offset)) {
            return offset;
        }
        // A time the conversions cannot take falls back to the current offset.
    }
    const int64_t now = qorTimerGetMs();
    std::lock_guard<std::mutex> g(gCacheMutex);
    if (gTimerState.cacheTime != 0 && now - gTimerState.cacheTime < kLocalOffsetCacheMs) {
        return gTimerState.cachedLocalOffset;
    }
    int64_t offset = currentOffsetByZone();
    gTimerState.cachedLocalOffset = offset;
    gTimerState.cacheTime = now;
    return offset;
}

// The Timer module's row.
extern const DeviceModuleOps kTimerModule{timerModuleStart, timerModuleStop};
