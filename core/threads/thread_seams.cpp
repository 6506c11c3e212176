/*
 * Routes the thread code's calls for events, timers, settings, memory and pause handling to
 * whichever function table a module has installed. Each call loads the table pointer afresh, so a
 * change takes effect from the next call on. When a table is missing the call gives a fixed answer
 * instead: 1 for a refused callback operation, 0x7FFFFFFF for no timer due, false or 0 for a
 * setting. An override set replaces the event, timer, setting and memory tables together, but not
 * the pause handler or the unwind function. Only pointers are kept, so the tables must outlive
 * their use.
 */
#include "core/threads/thread_seams.h"

#include <algorithm>

#include "core/api/api_application_call.h"
#include "core/api/api_clock.h"
#include "core/api/api_thread_exit.h"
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
    // The check and the release are two separate steps. Two callers running side by side could
    // both find no signal and raise the count to 2, which is why callers must serialise.
    if (SemaphoreHoldsSignal(semaphore))
        return false;
    return release(semaphore);
}

bool wait(HANDLE semaphore, int64_t timeoutMs) {
    // A negative timeout waits without limit. Others are capped one below INFINITE, so 5000000000
    // ms becomes 4294967294 instead of wrapping or being read as an endless wait.
    DWORD ms = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(std::min<int64_t>(timeoutMs, INFINITE - 1));
    return SemaphoreTake(semaphore, ms);
}

bool tryTake(HANDLE semaphore) { return SemaphoreTryTake(semaphore); }

int32_t drain(HANDLE semaphore) { return SemaphoreDrain(semaphore); }

} // namespace sysSemaphore

namespace seam {

namespace {

std::atomic<const EventServices *> gEvents{nullptr};
std::atomic<const TimerServices *> gTimers{nullptr};
std::atomic<const SettingServices *> gSettings{nullptr};
std::atomic<const DeviceServices *> gDevice{nullptr};
std::atomic<UnwindToLoader> gUnwind{nullptr};
std::atomic<const ServiceSet *> gOverride{nullptr};

void realAttach() { qor::memoryThreadAttach(); }
void realDetach() { qor::memoryThreadDetach(); }
const MemoryServices kRealMemory{realAttach, realDetach};

const EventServices *events() {
    const ServiceSet *o = gOverride.load(std::memory_order_acquire);
    // An override wins even where its own table is null: that service is then down, with no
    // fallback to the installed one.
    return o != nullptr ? o->events : gEvents.load(std::memory_order_acquire);
}
const TimerServices *timers() {
    const ServiceSet *o = gOverride.load(std::memory_order_acquire);
    return o != nullptr ? o->timers : gTimers.load(std::memory_order_acquire);
}
const SettingServices *settings() {
    const ServiceSet *o = gOverride.load(std::memory_order_acquire);
    return o != nullptr ? o->settings : gSettings.load(std::memory_order_acquire);
}
const MemoryServices *memory() {
    const ServiceSet *o = gOverride.load(std::memory_order_acquire);
    // Unlike the other groups, memory has a built-in table, so attach and detach reach the memory
    // module unless an override is set.
    return o != nullptr ? o->memory : &kRealMemory;
}

} // namespace

// The release store pairs with the acquire load in events(), so a thread that sees the new pointer
// also sees the table contents written before it was handed over.
void setEventServices(const EventServices *services) { gEvents.store(services, std::memory_order_release); }
void setTimerServices(const TimerServices *services) { gTimers.store(services, std::memory_order_release); }
void setSettingServices(const SettingServices *services) { gSettings.store(services, std::memory_order_release); }
void setDeviceServices(const DeviceServices *services) { gDevice.store(services, std::memory_order_release); }
void setUnwindToLoader(UnwindToLoader unwind) { gUnwind.store(unwind, std::memory_order_release); }
void threadServicesOverride(const ServiceSet *set) { gOverride.store(set, std::memory_order_release); }

int32_t callbackRegisterForThread(int32_t device, int32_t idCount, int32_t id, CallbackFn fn, void *userData,
                                  bool onlyOne, ThreadRecord *thread) {
    const EventServices *e = events();
    return e != nullptr ? e->registerForThread(device, idCount, id, fn, userData, onlyOne, thread) : 1;
}

int32_t callbackPost(int32_t device, int32_t id, const void *payload, int32_t payloadSize, bool oneShot) {
    const EventServices *e = events();
    return e != nullptr ? e->post(device, id, payload, payloadSize, oneShot) : 1;
}

int32_t callbackDispatchNow(int32_t device, int32_t id) {
    const EventServices *e = events();
    return e != nullptr ? e->dispatchNow(device, id) : 1;
}

void callbackDispatchPending() {
    if (const EventServices *e = events())
        e->dispatchPending();
}

bool callbackIsRegistered(int32_t device, int32_t id, ThreadRecord *thread) {
    const EventServices *e = events();
    return e != nullptr && e->isRegistered(device, id, thread);
}

bool callbackAnyRegistered(int32_t device, int32_t id) { return callbackIsRegistered(device, id, nullptr); }

void callbackDropThread(ThreadRecord *thread) {
    if (const EventServices *e = events())
        e->dropThread(thread);
}

int32_t callbackInvokeApplication(CallbackFn fn, void *systemData, void *userData) {
    // The leading :: picks the global function; without it this call would name itself and recurse
    // without end.
    return ::callbackInvokeApplication(fn, systemData, userData);
}

int64_t timerGetMs() {
    const TimerServices *t = timers();
    // Both the table and its now entry may be null, and either case reads the core's own clock.
    return t != nullptr && t->now != nullptr ? t->now() : qorTimerGetMs();
}

void timerDispatch(int64_t now) {
    if (const TimerServices *t = timers())
        t->dispatch(now);
}

int32_t timerGetTimeToNext(int64_t now) {
    const TimerServices *t = timers();
    return t != nullptr ? t->timeToNext(now) : 0x7FFFFFFF;
}

void timerThreadInit() {
    if (const TimerServices *t = timers())
        t->threadInit();
}

void timerThreadTerminate() {
    if (const TimerServices *t = timers())
        t->threadTerminate();
}

void memoryThreadAttach() {
    if (const MemoryServices *m = memory())
        m->threadAttach();
}

void memoryThreadDetach() {
    if (const MemoryServices *m = memory())
        m->threadDetach();
}

bool settingThreadsDisabled() {
    const SettingServices *c = settings();
    return c != nullptr && c->threadsDisabled();
}

int32_t settingStackSize() {
    const SettingServices *c = settings();
    return c != nullptr ? c->stackSize() : 0;
}

void deviceHandlePause() {
    if (const DeviceServices *d = gDevice.load(std::memory_order_acquire))
        d->handlePause();
}

void loaderUnwindToLoader() {
    if (UnwindToLoader unwind = gUnwind.load(std::memory_order_acquire))
        unwind();
    // Reached when no unwind function is set or when one returns, so control never goes back to
    // the caller, as [[noreturn]] promises.
    throw ThreadExitException();
}

} // namespace seam
