/*
 * Supplies the services the thread code relies on, built on the standard library: a counting
 * semaphore, the API lock, per-thread API state, settings, one error slot and callback events. A
 * post queues one event for each registered thread and wakes it; the thread later takes its events
 * in callbackDispatchPending, which runs the matching callbacks with the API lock released.
 * gEventMutex guards registrations and queue, and is let go before callbacks or wakes run. The
 * module mask must enable callbacks first, and posts also need appMainRunning to be nonzero.
 */
#include "core/threads_seams.h"

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/thread_exit_exception.h"
#include "core/thread_parking.h"
#include "core/threads.h"

namespace qor {

// ---- SysSemaphore ----

bool SysSemaphore::release() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (count_ >= kMaxCount)
            return false;
        ++count_;
    }
    cv_.notify_one();
    return true;
}

bool SysSemaphore::releaseUnlessSignalled() {
    {
        // Test and set share one lock hold, so racing callers that start from 0 leave the count at
        // 1, not 2.
        std::lock_guard<std::mutex> g(mutex_);
        if (count_ > 0)
            return false;
        count_ = 1;
    }
    cv_.notify_one();
    return true;
}

bool SysSemaphore::wait(int64_t timeoutMs) {
    std::unique_lock<std::mutex> lk(mutex_);
    // The deadline is fixed once, so a spurious wake does not prolong the wait. A timeout of 0
    // just tests the count, and a negative one waits until a signal comes.
    if (timeoutMs < 0) {
        cv_.wait(lk, [&] { return count_ > 0; });
    } else if (!cv_.wait_until(lk, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs),
                               [&] { return count_ > 0; })) {
        return false;
    }
    --count_;
    return true;
}

bool SysSemaphore::tryTake() {
    std::lock_guard<std::mutex> g(mutex_);
    if (count_ == 0)
        return false;
    --count_;
    return true;
}

int32_t SysSemaphore::drain() {
    std::lock_guard<std::mutex> g(mutex_);
    int32_t n = static_cast<int32_t>(count_);
    count_ = 0;
    return n;
}

int32_t SysSemaphore::count() const {
    std::lock_guard<std::mutex> g(mutex_);
    return static_cast<int32_t>(count_);
}

namespace seam {
namespace {

// ---- API lock stand-in ----
struct ApiLock {
    std::timed_mutex mutex;
    // An empty id means nobody holds the lock. Only the holder writes it, between lock and unlock,
    // so a thread comparing it with its own id gets a firm answer.
    std::atomic<std::thread::id> holder{};
};
std::atomic<ApiLock*> gApiLock{nullptr};

thread_local ApiState* tApiState = nullptr;

DeviceCore gDeviceCore;
std::atomic<uint32_t> gModules{0};

std::mutex gSettingsMutex;
std::map<std::string, int32_t> gSettings; // guarded by gSettingsMutex

// One slot for all threads, not one per thread: the newest error overwrites the last, and 0 means
// none.
std::atomic<int32_t> gThreadSlotCode{0};
std::atomic<int32_t> gThreadSlotSeverity{0};

// ---- event stand-in: one registry and one queue under one mutex ----
struct Registration {
    int32_t device;
    int32_t id;
    CallbackFn fn;
    void* userData;
    ThreadRecord* thread;
};
struct QueuedEvent {
    int32_t device;
    int32_t id;
    std::vector<unsigned char> payload;
    bool oneShot;
    ThreadRecord* addressee;
};
std::mutex gEventMutex;
std::vector<Registration> gRegistrations; // guarded by gEventMutex
std::vector<QueuedEvent> gQueue;          // guarded by gEventMutex

int32_t runMatching(int32_t device, int32_t id, const void* payload, bool oneShot) {
    ThreadRecord* self = threadGetCurrentRecord();
    std::vector<Registration> matched;
    {
        // Matches are copied under the mutex and called after it is released, because a callback
        // may register or post, which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> g(gEventMutex);
        for (auto it = gRegistrations.begin(); it != gRegistrations.end();) {
            if (it->device == device && it->id == id && (self == nullptr || it->thread == self)) {
                matched.push_back(*it);
                if (oneShot) {
                    // A one-shot registration is gone before its callback runs, so the callback
                    // can register itself again. The erase already yields the next entry, hence no
                    // increment.
                    it = gRegistrations.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }
    if (matched.empty()) {
        threadWakeThreads(reinterpret_cast<intptr_t>(self));
        return 1;
    }
    for (const Registration& r : matched) {
        if (self != nullptr)
            callbackInvokeApplication(r.fn, const_cast<void*>(payload), r.userData);
    }
    threadWakeThreads(reinterpret_cast<intptr_t>(self));
    return 0;
}

} // namespace

void apiLockCreate() {
    if (gApiLock.load() == nullptr)
        gApiLock.store(new ApiLock);
}

void apiLockDestroy() {
    // Taking the pointer out first makes later acquires and releases do nothing.
    ApiLock* lock = gApiLock.exchange(nullptr);
    if (lock == nullptr)
        return;
    // A mutex must not be destroyed while locked, so a caller that holds it unlocks it first.
    if (lock->holder.load() == std::this_thread::get_id()) {
        lock->holder.store(std::thread::id{});
        lock->mutex.unlock();
    }
    delete lock;
}

void apiLockAcquire() {
    ApiLock* lock = gApiLock.load();
    if (lock == nullptr)
        return;
    lock->mutex.lock();
    lock->holder.store(std::this_thread::get_id());
}

void apiLockRelease() {
    ApiLock* lock = gApiLock.load();
    if (lock == nullptr || lock->holder.load() != std::this_thread::get_id())
        return;
    // Cleared before the unlock; afterwards it could wipe the id of the next holder.
    lock->holder.store(std::thread::id{});
    lock->mutex.unlock();
}

bool apiLockHeldByCaller() {
    ApiLock* lock = gApiLock.load();
    return lock != nullptr && lock->holder.load() == std::this_thread::get_id();
}

ApiState* deviceThreadAttach() {
    auto* state = new ApiState;
    state->wakeSemaphore = new SysSemaphore(0);
    tApiState = state;
    return state;
}

void deviceThreadDetach() {
    ApiState* state = tApiState;
    if (state == nullptr)
        return;
    tApiState = nullptr;
    delete state->wakeSemaphore;
    delete state;
}

ApiState* currentApiState() { return tApiState; }

void errorRecordingResume() {
    if (tApiState != nullptr)
        tApiState->errorDepth.fetch_add(1);
}

DeviceCore& deviceCore() { return gDeviceCore; }
bool deviceCoreUp() { return (gModules.load() & kDeviceCoreBit) != 0; }
// One shared bit is enough: mask 6 tests true when gModules is 2.
bool deviceModuleIsUp(uint32_t mask) { return (gModules.load() & mask) != 0; }

void moduleStateClaim(int) {}
void moduleStateRelease(int) {}

void errorRecord(uint32_t device, int32_t code, int32_t severity) {
    ApiState* state = tApiState;
    if (state == nullptr || state->errorDepth.load() <= 0 || device != threadExtensionHash())
        return;
    gThreadSlotCode.store(code);
    gThreadSlotSeverity.store(severity);
}

int32_t errorGetAndClear(uint32_t device) {
    if (device != threadExtensionHash())
        return 0;
    // Read and clear are one step, so an error stored at the same moment is either returned now or
    // kept for the next call.
    return gThreadSlotCode.exchange(0);
}

int32_t callbackRegisterForThread(int32_t device, int32_t idCount, int32_t id, CallbackFn fn, void* userData,
                                  bool onlyOne, ThreadRecord* thread) {
    if (fn == nullptr || id < 0 || id >= idCount)
        return 1;
    std::lock_guard<std::mutex> g(gEventMutex);
    for (const Registration& r : gRegistrations) {
        // The same function on the same thread is refused even with different userData; onlyOne
        // also refuses when any other registration has the key.
        if (r.device == device && r.id == id && r.fn == fn && r.thread == thread)
            return 1;
        if (onlyOne && r.device == device && r.id == id)
            return 1;
    }
    gRegistrations.push_back({device, id, fn, userData, thread});
    return 0;
}

int32_t callbackPost(int32_t device, int32_t id, const void* payload, int32_t payloadSize, bool oneShot) {
    if (!deviceModuleIsUp(kModuleCallbacks) || gDeviceCore.appMainRunning.load() == 0)
        return 1;
    std::vector<ThreadRecord*> addressees;
    {
        std::lock_guard<std::mutex> g(gEventMutex);
        for (const Registration& r : gRegistrations) {
            if (r.device != device || r.id != id || r.thread == nullptr)
                continue;
            bool seen = false;
            // A thread with two callbacks for the key gets one event, since dispatching it runs
            // both; two events would run each callback twice.
            for (ThreadRecord* t : addressees)
                seen = seen || t == r.thread;
            if (!seen)
                addressees.push_back(r.thread);
        }
        for (ThreadRecord* t : addressees) {
            QueuedEvent e{device, id, {}, oneShot, t};
            if (payload != nullptr && payloadSize > 0) {
                const auto* bytes = static_cast<const unsigned char*>(payload);
                // Copied, so the poster's buffer need not outlive this call.
                e.payload.assign(bytes, bytes + payloadSize);
            }
            gQueue.push_back(std::move(e));
        }
    }
    if (addressees.empty())
        threadWakeThreads(0); // no addressee: only the threads waiting for any event
    for (ThreadRecord* t : addressees)
        threadWakeThreads(reinterpret_cast<intptr_t>(t));
    return 0;
}

int32_t callbackDispatchNow(int32_t device, int32_t id) {
    if (!deviceModuleIsUp(kModuleCallbacks))
        return 1;
    return runMatching(device, id, nullptr, false);
}

void callbackDispatchPending() {
    if (!deviceModuleIsUp(kModuleCallbacks))
        return;
    ThreadRecord* self = threadGetCurrentRecord();
    if (self == nullptr)
        return;
    // The lock is retaken for each event, as callbacks may change the queue. Events a callback
    // posts to its own thread are run in this same call, oldest first.
    for (;;) {
        QueuedEvent e;
        {
            std::lock_guard<std::mutex> g(gEventMutex);
            auto it = gQueue.begin();
            while (it != gQueue.end() && it->addressee != self)
                ++it;
            if (it == gQueue.end())
                return;
            e = std::move(*it);
            gQueue.erase(it);
        }
        runMatching(e.device, e.id, e.payload.empty() ? nullptr : e.payload.data(), e.oneShot);
    }
}

bool callbackIsRegistered(int32_t device, int32_t id, ThreadRecord* thread) {
    std::lock_guard<std::mutex> g(gEventMutex);
    for (const Registration& r : gRegistrations)
        if (r.device == device && r.id == id && (thread == nullptr || r.thread == thread))
            return true;
    return false;
}

bool callbackAnyRegistered(int32_t device, int32_t id) { return callbackIsRegistered(device, id, nullptr); }

void callbackDropThread(ThreadRecord* thread) {
    std::lock_guard<std::mutex> g(gEventMutex);
    // Both lists are purged, or a later thread using the same record would get the old one's
    // callbacks and events.
    std::erase_if(gRegistrations, [&](const Registration& r) { return r.thread == thread; });
    std::erase_if(gQueue, [&](const QueuedEvent& e) { return e.addressee == thread; });
}

int32_t callbackInvokeApplication(CallbackFn fn, void* systemData, void* userData) {
    ApiState* state = tApiState;
    uint8_t inYield = 0;
    // The callback runs with the yield flag cleared, so it does not count as inside the caller's
    // yield; the old value is put back afterwards.
    if (state != nullptr)
        inYield = state->inYield.exchange(0);
    int32_t result;
    {
        ApiLockReleased released;
        result = fn(systemData, userData);
    }
    if (state != nullptr)
        state->inYield.store(inYield);
    return result;
}

int64_t timerGetMs() {
    using namespace std::chrono;
    static const steady_clock::time_point base = steady_clock::now();
    // The first call gives about 1, and adding 1 keeps the result above 0.
    return duration_cast<milliseconds>(steady_clock::now() - base).count() + 1;
}

void timerDispatch(int64_t) {}
int32_t timerGetTimeToNext(int64_t) { return 0x7FFFFFFF; }
void timerThreadInit() {}
void timerThreadTerminate() {}
void memoryThreadAttach() {}
void memoryThreadDetach() {}

bool settingBool(const char* name, bool defaultValue) { return settingInt(name, defaultValue ? 1 : 0) != 0; }

int32_t settingInt(const char* name, int32_t defaultValue) {
    std::lock_guard<std::mutex> g(gSettingsMutex);
    auto it = gSettings.find(name);
    // A stored 0 wins over the default; only a missing name falls back to it.
    return it == gSettings.end() ? defaultValue : it->second;
}

void loaderUnwindToLoader() { throw ThreadExitException(); }

} // namespace seam

namespace seam::standin {

// Replaces the whole mask, so storing 4 after 2 takes the module with bit 2 down.
void setModulesUp(uint32_t mask) { gModules.store(mask); }

void setSetting(const char* name, int32_t value) {
    std::lock_guard<std::mutex> g(gSettingsMutex);
    gSettings[name] = value;
}

void clearSettings() {
    std::lock_guard<std::mutex> g(gSettingsMutex);
    gSettings.clear();
}

void deviceCoreReset() {
    DeviceCore& d = gDeviceCore;
    // Frees the semaphores of an earlier setup before new ones replace the pointers; no thread may
    // still be waiting on them.
    deviceCoreRelease();
    d.lastTimerDispatchMs = 0;
    d.lastYieldMs = 0;
    d.exitCode = 0;
    d.pauseSemA = new SysSemaphore(0);
    d.pauseSemB = new SysSemaphore(0);
    d.suspendRequestActive = 0;
    d.pauseRequested = 0;
    d.threadsInPauseHandling = 0;
    d.wasPaused = 0;
    d.quitRequested = 0;
    d.appState = 5;
    // callbackPost refuses everything until this is set to nonzero.
    d.appMainRunning = 0;
    d.keepAwakeSeconds = 0;
    d.quitTimeMs = 0;
    d.quitTimeArmed = 0;
    gThreadSlotCode = 0;
    std::lock_guard<std::mutex> g(gEventMutex);
    gRegistrations.clear();
    gQueue.clear();
}

void deviceCoreRelease() {
    DeviceCore& d = gDeviceCore;
    delete d.pauseSemA;
    delete d.pauseSemB;
    // Nulling makes a second release harmless, as deleting null does nothing.
    d.pauseSemA = nullptr;
    d.pauseSemB = nullptr;
}

int32_t queuedEventCount() {
    std::lock_guard<std::mutex> g(gEventMutex);
    return static_cast<int32_t>(gQueue.size());
}

} // namespace seam::standin

} // namespace qor
