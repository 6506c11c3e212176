#pragma once

// The thread module's view of the services it shares with the rest of the core. The API lock, the
// per-thread API state, the device-core state, the module mask and the error slots are the core's own;
// the event queue, the timers, the per-thread allocator and the settings are reached through the names
// their owners give them, with small stand-ins in threads_seams.cpp until those modules are wired to the
// thread records.

#include <atomic>
#include <cstdint>

#include "core/api/api_core_state.h"
#include "core/api/api_errors.h"
#include "core/api/api_lock.h"
#include "core/api/api_modules.h"
#include "core/api/api_thread_state.h"
#include "platform/win32/types.h"

struct ThreadRecord;

// Operations on a system semaphore (count limit 0x7FFFFFFF).
namespace sysSemaphore {
constexpr LONG kMaxCount = 0x7FFFFFFF;
HANDLE create(int32_t initialCount);
void close(HANDLE semaphore);
bool release(HANDLE semaphore);                 // false when the count is at its limit
bool releaseUnlessSignalled(HANDLE semaphore);  // callers serialise among themselves (the table lock)
bool wait(HANDLE semaphore, int64_t timeoutMs); // negative: without limit; true when a signal was taken
bool tryTake(HANDLE semaphore);
int32_t drain(HANDLE semaphore);
} // namespace sysSemaphore

namespace seam {

using ApiState = ThreadApiState;
inline ApiState *currentApiState() { return deviceThreadState(); }
inline bool deviceCoreUp() { return ::deviceModuleIsUp(kModuleCore); }

// ---- events ----
using CallbackFn = int32_t (*)(void *systemData, void *userData);
int32_t callbackRegisterForThread(int32_t device, int32_t idCount, int32_t id, CallbackFn fn, void *userData,
                                  bool onlyOne, ThreadRecord *thread);
int32_t callbackPost(int32_t device, int32_t id, const void *payload, int32_t payloadSize, bool oneShot);
int32_t callbackDispatchNow(int32_t device, int32_t id); // runs the caller's callbacks of the key at once
void callbackDispatchPending();
bool callbackIsRegistered(int32_t device, int32_t id, ThreadRecord *thread);
bool callbackAnyRegistered(int32_t device, int32_t id);
void callbackDropThread(ThreadRecord *thread);
int32_t callbackInvokeApplication(CallbackFn fn, void *systemData, void *userData);

// ---- timers, clock and the per-thread allocator ----
int64_t timerGetMs();
void timerDispatch(int64_t now);
int32_t timerGetTimeToNext(int64_t now); // 0x7FFFFFFF with no timer
void timerThreadInit();
void timerThreadTerminate();
void memoryThreadAttach();
void memoryThreadDetach();

// ---- settings ----
bool settingBool(const char *name, bool defaultValue);
int32_t settingInt(const char *name, int32_t defaultValue);

// ---- loader ----
[[noreturn]] void loaderUnwindToLoader();

} // namespace seam

// Releases the API lock only when the caller holds it (a release by another thread is a fault).
inline void apiLockReleaseIfHeld() {
    if (apiLockHeldByCurrentThread())
        apiLockRelease();
}

// Releases the API lock for a scope when the caller holds it, and retakes it afterwards only then.
class ApiLockReleased {
public:
    ApiLockReleased() : held_(apiLockHeldByCurrentThread()) {
        if (held_)
            apiLockRelease();
    }
    ~ApiLockReleased() {
        if (held_)
            apiLockAcquire();
    }
    ApiLockReleased(const ApiLockReleased &) = delete;
    ApiLockReleased &operator=(const ApiLockReleased &) = delete;

private:
    bool held_;
};

// Takes the API lock for a scope unless the caller already holds it.
class ApiLockTaken {
public:
    ApiLockTaken() : taken_(!apiLockHeldByCurrentThread()) {
        if (taken_)
            apiLockAcquire();
    }
    ~ApiLockTaken() {
        if (taken_)
            apiLockRelease();
    }
    ApiLockTaken(const ApiLockTaken &) = delete;
    ApiLockTaken &operator=(const ApiLockTaken &) = delete;

private:
    bool taken_;
};

namespace seam::standin {
// Test harnesses run the thread module over stand-ins of the event queue, the timers and the settings, so
// its tests see only its own behaviour; the runtime uses the real modules (the default).
void use(bool on);
bool inUse();
// Control of the stand-ins.
void setSetting(const char *name, int32_t value);
void clearSettings();
void eventsReset();
void setClockOffsetMs(int64_t offset); // moves the millisecond clock forward
int32_t queuedEventCount();
} // namespace seam::standin
