#include "core/threads/thread_seams.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/api/api_clock.h"
#include "core/api/api_thread_exit.h"
#include "core/config/config_read.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_timers.h"
#include "core/loader/loader_app_binary.h"
#include "core/memory/memory_heaps.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"
#include "platform/win32/handle.h"
#include "platform/win32/semaphore.h"

namespace sysSemaphore {

HANDLE create(int32_t initialCount) { return CreateSemaphoreExW(nullptr, initialCount, kMaxCount, nullptr, 0, 0); }

void close(HANDLE semaphore) {
    if (semaphore != nullptr)
        CloseHandle(semaphore);
}

bool release(HANDLE semaphore) { return ReleaseSemaphore(semaphore, 1, nullptr) != 0; }

bool releaseUnlessSignalled(HANDLE semaphore) {
    if (SemaphoreHoldsSignal(semaphore))
        return false;
    return release(semaphore);
}

bool wait(HANDLE semaphore, int64_t timeoutMs) {
    DWORD ms = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(std::min<int64_t>(timeoutMs, INFINITE - 1));
    return SemaphoreTake(semaphore, ms);
}

bool tryTake(HANDLE semaphore) { return SemaphoreTryTake(semaphore); }

int32_t drain(HANDLE semaphore) { return SemaphoreDrain(semaphore); }

} // namespace sysSemaphore

namespace seam::standin {
namespace {

std::mutex gSettingsMutex;
std::map<std::string, int32_t> gSettings; // guarded by gSettingsMutex

bool callbacksUp() { return ::deviceModuleIsUp(kModuleCallbacks); }

// ---- event stand-in: one registry and one queue under one mutex ----
// Scaffolding until the event module reaches the thread records through this module (its
// threadGetCurrentRecord, threadWakeThreads, deviceWakeThread and TLS seams forwarding here). Then each
// function below forwards: callbackRegisterForThread, callbackPost (no target, no completion),
// callbackDispatchNow as CallbackEvent::Init and callbackDispatch, callbackDispatchPending,
// callbackIsRegistered (no target), callbackDropThread, callbackInvokeApplication.
struct Registration {
    int32_t device;
    int32_t id;
    CallbackFn fn;
    void *userData;
    ThreadRecord *thread;
};
struct QueuedEvent {
    int32_t device;
    int32_t id;
    std::vector<unsigned char> payload;
    bool oneShot;
    ThreadRecord *addressee;
};
std::mutex gEventMutex;
std::vector<Registration> gRegistrations; // guarded by gEventMutex
std::vector<QueuedEvent> gQueue;          // guarded by gEventMutex

int32_t runMatching(int32_t device, int32_t id, const void *payload, bool oneShot) {
    ThreadRecord *self = threadGetCurrentRecord();
    std::vector<Registration> matched;
    {
        std::lock_guard<std::mutex> g(gEventMutex);
        for (auto it = gRegistrations.begin(); it != gRegistrations.end();) {
            if (it->device == device && it->id == id && (self == nullptr || it->thread == self)) {
                matched.push_back(*it);
                if (oneShot) {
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
    for (const Registration &r : matched) {
        if (self != nullptr)
            callbackInvokeApplication(r.fn, const_cast<void *>(payload), r.userData);
    }
    threadWakeThreads(reinterpret_cast<intptr_t>(self));
    return 0;
}

} // namespace

int32_t callbackRegisterForThread(int32_t device, int32_t idCount, int32_t id, CallbackFn fn, void *userData,
                                  bool onlyOne, ThreadRecord *thread) {
    if (fn == nullptr || id < 0 || id >= idCount)
        return 1;
    std::lock_guard<std::mutex> g(gEventMutex);
    for (const Registration &r : gRegistrations) {
        if (r.device == device && r.id == id && r.fn == fn && r.thread == thread)
            return 1;
        if (onlyOne && r.device == device && r.id == id)
            return 1;
    }
    gRegistrations.push_back({device, id, fn, userData, thread});
    return 0;
}

int32_t callbackPost(int32_t device, int32_t id, const void *payload, int32_t payloadSize, bool oneShot) {
    if (!callbacksUp() || deviceCoreState().applicationMainRunning.load() == 0)
        return 1;
    std::vector<ThreadRecord *> addressees;
    {
        std::lock_guard<std::mutex> g(gEventMutex);
        for (const Registration &r : gRegistrations) {
            if (r.device != device || r.id != id || r.thread == nullptr)
                continue;
            bool seen = false;
            for (ThreadRecord *t : addressees)
                seen = seen || t == r.thread;
            if (!seen)
                addressees.push_back(r.thread);
        }
        for (ThreadRecord *t : addressees) {
            QueuedEvent e{device, id, {}, oneShot, t};
            if (payload != nullptr && payloadSize > 0) {
                const auto *bytes = static_cast<const unsigned char *>(payload);
                e.payload.assign(bytes, bytes + payloadSize);
            }
            gQueue.push_back(std::move(e));
        }
    }
    if (addressees.empty())
        threadWakeThreads(0); // no addressee: only the threads waiting for any event
    for (ThreadRecord *t : addressees)
        threadWakeThreads(reinterpret_cast<intptr_t>(t));
    return 0;
}

int32_t callbackDispatchNow(int32_t device, int32_t id) {
    if (!callbacksUp())
        return 1;
    return runMatching(device, id, nullptr, false);
}

void callbackDispatchPending() {
    if (!callbacksUp())
        return;
    ThreadRecord *self = threadGetCurrentRecord();
    if (self == nullptr)
        return;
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

bool callbackIsRegistered(int32_t device, int32_t id, ThreadRecord *thread) {
    std::lock_guard<std::mutex> g(gEventMutex);
    for (const Registration &r : gRegistrations)
        if (r.device == device && r.id == id && (thread == nullptr || r.thread == thread))
            return true;
    return false;
}

bool callbackAnyRegistered(int32_t device, int32_t id) { return callbackIsRegistered(device, id, nullptr); }

void callbackDropThread(ThreadRecord *thread) {
    std::lock_guard<std::mutex> g(gEventMutex);
    std::erase_if(gRegistrations, [&](const Registration &r) { return r.thread == thread; });
    std::erase_if(gQueue, [&](const QueuedEvent &e) { return e.addressee == thread; });
}

int32_t callbackInvokeApplication(CallbackFn fn, void *systemData, void *userData) {
    ApiState *state = currentApiState();
    uint8_t inYield = 0;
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

namespace {
std::atomic<int64_t> gClockOffsetMs{0};
}

// Scaffolding until the timer module is wired to the thread records: the clock becomes qorTimerGetMs,
// the four timer functions forward to timerDispatch, timerGetTimeToNext, timerThreadInit and
// timerThreadTerminate, and the allocator pair to memoryThreadAttach and memoryThreadDetach.
int64_t timerGetMs() {
    using namespace std::chrono;
    static const steady_clock::time_point base = steady_clock::now();
    return duration_cast<milliseconds>(steady_clock::now() - base).count() + 1 + gClockOffsetMs.load();
}

void timerDispatch(int64_t) {}
int32_t timerGetTimeToNext(int64_t) { return 0x7FFFFFFF; }
void timerThreadInit() {}
void timerThreadTerminate() {}
void memoryThreadAttach() {}
void memoryThreadDetach() {}

// Scaffolding until the configuration module is merged: configGetBoolDefault and configGetIntDefault.
bool settingBool(const char *name, bool defaultValue) { return settingInt(name, defaultValue ? 1 : 0) != 0; }

int32_t settingInt(const char *name, int32_t defaultValue) {
    std::lock_guard<std::mutex> g(gSettingsMutex);
    auto it = gSettings.find(name);
    return it == gSettings.end() ? defaultValue : it->second;
}

// The main thread leaves the application's frames with the exit exception, caught where the loader
// called the application's main.
[[noreturn]] void loaderUnwindToLoader() { throw ThreadExitException(); }

} // namespace seam::standin

namespace seam::standin {

std::atomic<bool> gInUse{false};

void use(bool on) { gInUse.store(on); }
bool inUse() { return gInUse.load(); }

void setSetting(const char *name, int32_t value) {
    std::lock_guard<std::mutex> g(gSettingsMutex);
    gSettings[name] = value;
}

void clearSettings() {
    std::lock_guard<std::mutex> g(gSettingsMutex);
    gSettings.clear();
}

void setClockOffsetMs(int64_t offset) { gClockOffsetMs.store(offset); }

void eventsReset() {
    std::lock_guard<std::mutex> g(gEventMutex);
    gRegistrations.clear();
    gQueue.clear();
}

int32_t queuedEventCount() {
    std::lock_guard<std::mutex> g(gEventMutex);
    return static_cast<int32_t>(gQueue.size());
}

} // namespace seam::standin

// The thread module reaches the event queue, the timers, the per-thread allocator and the settings through
// these; the stand-ins above serve while a test harness asks for them.
namespace seam {

int32_t callbackRegisterForThread(int32_t device, int32_t idCount, int32_t id, CallbackFn fn, void *userData,
                                  bool onlyOne, ThreadRecord *thread) {
    if (standin::inUse())
        return standin::callbackRegisterForThread(device, idCount, id, fn, userData, onlyOne, thread);
    return ::callbackRegisterForThread(device, idCount, id, fn, userData, onlyOne, thread);
}

int32_t callbackPost(int32_t device, int32_t id, const void *payload, int32_t payloadSize, bool oneShot) {
    if (standin::inUse())
        return standin::callbackPost(device, id, payload, payloadSize, oneShot);
    return ::callbackPost(device, id, payload, payloadSize, nullptr, oneShot, nullptr, nullptr);
}

int32_t callbackDispatchNow(int32_t device, int32_t id) {
    if (standin::inUse())
        return standin::callbackDispatchNow(device, id);
    CallbackEvent event;
    event.Init(device, id);
    int32_t result = 0;
    return ::callbackDispatch(&event, &result);
}

void callbackDispatchPending() {
    if (standin::inUse())
        return standin::callbackDispatchPending();
    ::callbackDispatchPending();
}

bool callbackIsRegistered(int32_t device, int32_t id, ThreadRecord *thread) {
    if (standin::inUse())
        return standin::callbackIsRegistered(device, id, thread);
    return ::callbackIsRegistered(device, id, nullptr, thread);
}

bool callbackAnyRegistered(int32_t device, int32_t id) {
    if (standin::inUse())
        return standin::callbackAnyRegistered(device, id);
    return ::callbackIsRegistered(device, id, nullptr, nullptr);
}

void callbackDropThread(ThreadRecord *thread) {
    if (standin::inUse())
        return standin::callbackDropThread(thread);
    ::callbackDropThread(thread);
}

int32_t callbackInvokeApplication(CallbackFn fn, void *systemData, void *userData) {
    if (standin::inUse())
        return standin::callbackInvokeApplication(fn, systemData, userData);
    return ::callbackInvokeApplication(fn, systemData, userData);
}

int64_t timerGetMs() { return standin::inUse() ? standin::timerGetMs() : ::qorTimerGetMs(); }

void timerDispatch(int64_t now) {
    if (!standin::inUse())
        ::timerDispatch(now);
}

int32_t timerGetTimeToNext(int64_t now) {
    return standin::inUse() ? standin::timerGetTimeToNext(now) : ::timerGetTimeToNext(now);
}

void timerThreadInit() {
    if (!standin::inUse())
        ::timerThreadInit();
}

void timerThreadTerminate() {
    if (!standin::inUse())
        ::timerThreadTerminate();
}

void memoryThreadAttach() {
    if (!standin::inUse())
        qor::memoryThreadAttach();
}

void memoryThreadDetach() {
    if (!standin::inUse())
        qor::memoryThreadDetach();
}

bool settingBool(const char *name, bool defaultValue) {
    return standin::inUse() ? standin::settingBool(name, defaultValue) : configGetBoolDefault(name, defaultValue);
}

int32_t settingInt(const char *name, int32_t defaultValue) {
    return standin::inUse() ? standin::settingInt(name, defaultValue) : configGetIntDefault(name, defaultValue);
}

void loaderUnwindToLoader() { ::loaderUnwindToLoader(); }

} // namespace seam
