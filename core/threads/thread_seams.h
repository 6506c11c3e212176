#pragma once

// The thread module's door to the rest of the core. The API lock, the per-thread API state, the device-core state,
// the module mask and the error slots are the ground floor's and are used directly; the event queue, the timers,
// the settings and the pause handling belong to rooms above, which hand their functions in when their modules
// start.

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

// ---- what the rooms above the thread module give it ----
// Each room fills its group when its module starts and takes it back when it stops; while a group is missing its
// services are down (registrations fail, posts and dispatches do nothing, timers are never due, settings read
// their defaults). Tests put a whole set of their own in front (threadServicesOverride).
using CallbackFn = int32_t (*)(void *systemData, void *userData);

struct EventServices { // the callbacks module
    int32_t (*registerForThread)(int32_t device, int32_t idCount, int32_t id, CallbackFn fn, void *userData,
                                 bool onlyOne, ThreadRecord *thread);
    int32_t (*post)(int32_t device, int32_t id, const void *payload, int32_t payloadSize, bool oneShot);
    int32_t (*dispatchNow)(int32_t device, int32_t id); // runs the caller's callbacks of the key at once
    void (*dispatchPending)();
    bool (*isRegistered)(int32_t device, int32_t id, ThreadRecord *thread);
    void (*dropThread)(ThreadRecord *thread);
};
struct TimerServices { // the timer module
    int64_t (*now)();  // null: qorTimerGetMs
    void (*dispatch)(int64_t now);
    int32_t (*timeToNext)(int64_t now); // 0x7FFFFFFF with no timer
    void (*threadInit)();
    void (*threadTerminate)();
};
struct SettingServices {       // the configuration module: the thread settings, each read when asked for
    bool (*threadsDisabled)(); // the thread extension's switch
    int32_t (*stackSize)();    // the stack size recorded for a thread created with size 0
};
struct DeviceServices { // the device core
    void (*handlePause)();
};
struct MemoryServices { // the per-thread allocator (default: the memory module's own)
    void (*threadAttach)();
    void (*threadDetach)();
};
// The main thread's way back to where the loader called the application's main (default: the thread-exit
// exception, which the loader catches there).
using UnwindToLoader = void (*)();

void setEventServices(const EventServices *services);
void setTimerServices(const TimerServices *services);
void setSettingServices(const SettingServices *services);
void setDeviceServices(const DeviceServices *services);
void setUnwindToLoader(UnwindToLoader unwind);

// A whole set that wins over what the modules installed, for tests of the thread and device code on their own;
// null goes back to the modules' groups.
struct ServiceSet {
    const EventServices *events;
    const TimerServices *timers;
    const SettingServices *settings;
    const MemoryServices *memory;
};
void threadServicesOverride(const ServiceSet *set);

// ---- the calls, as the thread and device code makes them ----
int32_t callbackRegisterForThread(int32_t device, int32_t idCount, int32_t id, CallbackFn fn, void *userData,
                                  bool onlyOne, ThreadRecord *thread);
int32_t callbackPost(int32_t device, int32_t id, const void *payload, int32_t payloadSize, bool oneShot);
int32_t callbackDispatchNow(int32_t device, int32_t id);
void callbackDispatchPending();
bool callbackIsRegistered(int32_t device, int32_t id, ThreadRecord *thread);
bool callbackAnyRegistered(int32_t device, int32_t id);
void callbackDropThread(ThreadRecord *thread);
int32_t callbackInvokeApplication(CallbackFn fn, void *systemData, void *userData);

int64_t timerGetMs();
void timerDispatch(int64_t now);
int32_t timerGetTimeToNext(int64_t now);
void timerThreadInit();
void timerThreadTerminate();
void memoryThreadAttach();
void memoryThreadDetach();

// Without the configuration module threads are not disabled and the stack size reads 0.
bool settingThreadsDisabled();
int32_t settingStackSize();

void deviceHandlePause();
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
