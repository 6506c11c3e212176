#pragma once

// The thread module's view of the services it shares with the rest of the core: the API lock, the
// per-thread API state, the device-core state, error slots, events, timers, settings and the loader's
// unwind. Each function carries the name the owning module gives it; until that module is merged in,
// threads_seams.cpp holds a small stand-in with the same behaviour.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qor {

struct ThreadRecord;

// A counting semaphore (count limit 0x7FFFFFFF) with the operations the thread module needs beyond a
// plain wait and release: try-take, drain, and release-unless-signalled for wake semaphores.
class SysSemaphore {
public:
    static constexpr int64_t kMaxCount = 0x7FFFFFFF;
    explicit SysSemaphore(int32_t initialCount = 0) : count_(initialCount < 0 ? 0 : initialCount) {}
    SysSemaphore(const SysSemaphore&) = delete;
    SysSemaphore& operator=(const SysSemaphore&) = delete;

    bool release();                // false when the count is at its limit
    bool releaseUnlessSignalled(); // releases only when the count is 0
    bool wait(int64_t timeoutMs);  // negative: without limit; true when a signal was taken
    bool tryTake();
    int32_t drain(); // takes every pending signal, returns how many
    int32_t count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int64_t count_; // guarded by mutex_
};

namespace seam {

// ---- API lock (one process-wide, timed, not recursive; it knows its holder) ----
void apiLockCreate();
void apiLockDestroy();
void apiLockAcquire();
void apiLockRelease(); // does nothing unless the caller holds it
bool apiLockHeldByCaller();

// ---- per-thread API state ----
// The yield flags are atomics: other threads set woken and read the yield-until-event depth.
struct ApiState {
    std::atomic<int32_t> errorDepth{0};
    std::atomic<uint8_t> woken{0};
    std::atomic<uint8_t> yieldUntilEventDepth{0};
    std::atomic<uint8_t> mediaCallbackMark{0};
    std::atomic<uint8_t> inPauseHandling{0};
    std::atomic<uint8_t> parkedForPause{0};
    std::atomic<uint8_t> inYield{0};
    SysSemaphore* wakeSemaphore = nullptr;
};
ApiState* deviceThreadAttach(); // creates the caller's state with its wake semaphore
void deviceThreadDetach();
ApiState* currentApiState();
void errorRecordingResume();

// ---- device-core state (pause, quit and yield fields) ----
struct DeviceCore {
    std::atomic<int64_t> lastTimerDispatchMs{0};
    std::atomic<int64_t> lastYieldMs{0};
    std::atomic<uint8_t> exitCode{0};
    SysSemaphore* pauseSemA = nullptr; // paused acknowledgement
    SysSemaphore* pauseSemB = nullptr; // resumed acknowledgement
    std::atomic<uint8_t> suspendRequestActive{0};
    std::atomic<uint8_t> pauseRequested{0};
    std::atomic<int32_t> threadsInPauseHandling{0};
    std::atomic<uint8_t> wasPaused{0};
    std::atomic<uint8_t> quitRequested{0};
    std::atomic<int32_t> appState{5};
    std::atomic<uint8_t> appMainRunning{0};
    std::atomic<int32_t> keepAwakeSeconds{0};
    std::atomic<int64_t> quitTimeMs{0}; // absolute ms, 0 = none
    std::atomic<uint8_t> quitTimeArmed{0};
};
DeviceCore& deviceCore();
bool deviceCoreUp();
bool deviceModuleIsUp(uint32_t mask);

constexpr uint32_t kModuleCallbacks = 0x1000000;
constexpr uint32_t kModuleThreadCore = 0x8;
constexpr uint32_t kModuleFibre = 0x2000000;
constexpr uint32_t kModuleSurface = 0x40;
constexpr uint32_t kModuleSound = 0x2;
constexpr uint32_t kModuleAudio = 0x4;
constexpr uint32_t kModuleVideo = 0x1;
constexpr uint32_t kModuleKeyboard = 0x20;
constexpr uint32_t kModuleSocket = 0x40000;
constexpr uint32_t kModuleGL = 0x80000;
constexpr uint32_t kModuleTimer = 0x100;
constexpr uint32_t kDeviceCoreBit = 0x10000000;

void moduleStateClaim(int block);
void moduleStateRelease(int block);

// ---- error slots ----
void errorRecord(uint32_t device, int32_t code, int32_t severity);
int32_t errorGetAndClear(uint32_t device);

// ---- events ----
using CallbackFn = int32_t (*)(void* systemData, void* userData);
int32_t callbackRegisterForThread(int32_t device, int32_t idCount, int32_t id, CallbackFn fn, void* userData,
                                  bool onlyOne, ThreadRecord* thread);
int32_t callbackPost(int32_t device, int32_t id, const void* payload, int32_t payloadSize, bool oneShot);
int32_t callbackDispatchNow(int32_t device, int32_t id); // runs the caller's callbacks of the key at once
void callbackDispatchPending();
bool callbackIsRegistered(int32_t device, int32_t id, ThreadRecord* thread);
bool callbackAnyRegistered(int32_t device, int32_t id);
void callbackDropThread(ThreadRecord* thread);
int32_t callbackInvokeApplication(CallbackFn fn, void* systemData, void* userData);

// ---- timers and clocks ----
int64_t timerGetMs();
void timerDispatch(int64_t now);
int32_t timerGetTimeToNext(int64_t now); // 0x7FFFFFFF with no timer
void timerThreadInit();
void timerThreadTerminate();
void memoryThreadAttach();
void memoryThreadDetach();

// ---- settings ----
bool settingBool(const char* name, bool defaultValue);
int32_t settingInt(const char* name, int32_t defaultValue);

// ---- loader ----
[[noreturn]] void loaderUnwindToLoader();

} // namespace seam

// Releases the API lock for a scope when the caller holds it, and retakes it afterwards only then.
class ApiLockReleased {
public:
    ApiLockReleased() : held_(seam::apiLockHeldByCaller()) {
        if (held_)
            seam::apiLockRelease();
    }
    ~ApiLockReleased() {
        if (held_)
            seam::apiLockAcquire();
    }
    ApiLockReleased(const ApiLockReleased&) = delete;
    ApiLockReleased& operator=(const ApiLockReleased&) = delete;

private:
    bool held_;
};

// Takes the API lock for a scope unless the caller already holds it.
class ApiLockTaken {
public:
    ApiLockTaken() : taken_(!seam::apiLockHeldByCaller()) {
        if (taken_)
            seam::apiLockAcquire();
    }
    ~ApiLockTaken() {
        if (taken_)
            seam::apiLockRelease();
    }
    ApiLockTaken(const ApiLockTaken&) = delete;
    ApiLockTaken& operator=(const ApiLockTaken&) = delete;

private:
    bool taken_;
};

} // namespace qor

namespace qor::seam::standin {
// Control of the stand-ins above, for the harness until the owning modules are merged in.
void setModulesUp(uint32_t mask);        // the running-modules mask, including the device-core bit
void setSetting(const char* name, int32_t value);
void clearSettings();
void deviceCoreReset();                  // zeroes the device-core state, creates semaphores A and B
void deviceCoreRelease();
int32_t queuedEventCount();
} // namespace qor::seam::standin
