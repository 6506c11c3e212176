#pragma once
// Per-thread one-shot timers of the timer device (device 14): each runtime thread has up to 32 timers,
// sorted by due time, that fire inside that thread's own yields.

#include "core/api/api_device_numbers.h"
#include "core/api/api_module_state.h"
#include "core/api/api_modules.h"

#include <cstdint>

constexpr uint32_t kTimerModuleBit = kModuleTimer;
constexpr uint32_t kTimerStateBlock = kBlockTimer;
constexpr int32_t kTimersPerThread = 32;
constexpr int32_t kTimerNoLimit = 0x7FFFFFFF;
// The longest wait a pending timer can ask for: one below "without limit", so that a far timer still bounds
// the wait instead of being read as no timer at all.
constexpr int32_t kTimerLongestWait = 0x7FFFFFFE;
constexpr int64_t kLocalOffsetCacheMs = 1000;

enum TimerError : int32_t {
    kTimerErrorBadParameter = kErrorBadParameter,
    kTimerErrorTooMany = kErrorTooMany,
    kTimerErrorNotFound = kErrorNotFound,
    kTimerErrorUnavailable = kErrorUnavailable,
    kTimerErrorOutOfMemory = kErrorOutOfMemory,
};

// Every platform callback has this shape; timers pass systemData null.
using TimerCallback = int32_t (*)(void *systemData, void *userData);

struct TimerRecord {
    int64_t dueTime; // ms since the clock base
    TimerCallback callback;
    void *userData;
};

struct ThreadTimerBlock {
    TimerRecord records[kTimersPerThread];
    uint8_t count;
};

// Module state block 20.
struct TimerModuleState {
    int64_t cachedLocalOffset;
    int64_t cacheTime; // ms since the base when cached; 0 = none
    int32_t slotIndex; // thread-local slot of each thread's ThreadTimerBlock
};

int32_t timerModuleStart();
void timerModuleStop();
void timerThreadInit();
void timerThreadTerminate();

int32_t timerGetTimeToNext(int64_t now);
void timerDispatch(int64_t now);

// The calling thread's block, or null (module down, or the thread has none).
ThreadTimerBlock *timerCurrentBlock();

// The set and cancel steps of the entries, with their error code as the result (0 on success).
int32_t timerSet(uint32_t ms, TimerCallback fn, void *userData);
int32_t timerCancel(TimerCallback fn, void *userData);
// Local time minus UTC in ms, by the rules of entry 596.
int64_t timerLocalTimeOffset(const int64_t *utcTime);
