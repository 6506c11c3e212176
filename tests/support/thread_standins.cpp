// Stand-ins of the event queue, the timers and the settings for tests that run the thread module and the pause
// and yield code on their own: installed in front of the modules' services by seam::standin::use(true).
#include "support/thread_standins.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/api/api_application_call.h"
#include "core/api/api_modules.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"

namespace seam::standin {
namespace {

std::mutex gSettingsMutex;
std::map<std::string, int32_t> gSettings; // guarded by gSettingsMutex

bool callbacksUp() { return ::deviceModuleIsUp(kModuleCallbacks); }

// ---- event stand-in: one registry and one queue under one mutex ----
struct Registration {
    int32_t device;
    int32_t id;
    CallbackFn fn;
    void *userData;
    ThreadRecord *thread;
};
// One event for one thread. A post that reaches three threads queues three of these, each with its
// own copy of the payload, so the poster's memory need not outlive the post.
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

// Copies the matching registrations under gEventMutex and calls them after releasing it, so a
// callback can register, post or drop a thread without locking the mutex twice. Returns 1 when
// nothing matched and 0 otherwise; the waiting threads are woken in both cases.
int32_t runMatching(int32_t device, int32_t id, const void *payload, bool oneShot) {
    ThreadRecord *self = threadGetCurrentRecord();
    std::vector<Registration> matched;
    {
        std::lock_guard<std::mutex> g(gEventMutex);
        for (auto it = gRegistrations.begin(); it != gRegistrations.end();) {
            // A thread with a record matches only its own registrations. Without one (self is
            // null) the registrations of every thread match, which decides the result, but the
            // loop below then calls none of them.
            if (it->device == device && it->id == id && (self == nullptr || it->thread == self)) {
                matched.push_back(*it);
                // The registration goes before its callback runs, so a callback that registers
                // itself again is not refused as a duplicate and stays registered for the next
                // event.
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

// Returns 0 when the registration is added. It is refused with 1 for a null function, for an id
// outside 0 to idCount - 1, for the same function already held by that thread, and, with onlyOne,
// when any thread has a callback for the event. A different userData does not make a registration
// distinct.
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

// Queues the event once for each thread registered for it; the callbacks run later, when that
// thread calls callbackDispatchPending. A post that finds no addressee still returns 0; 1 means
// that the callback module is down or no application main is running.
int32_t callbackPost(int32_t device, int32_t id, const void *payload, int32_t payloadSize, bool oneShot) {
    if (!callbacksUp() || deviceCoreState().applicationMainRunning.load() == 0)
        return 1;
    std::vector<ThreadRecord *> addressees;
    {
        std::lock_guard<std::mutex> g(gEventMutex);
        for (const Registration &r : gRegistrations) {
            if (r.device != device || r.id != id || r.thread == nullptr)
                continue;
            // A thread with two callbacks for this event gets one queue entry, because runMatching
            // calls both from it. Two entries would run each callback twice.
            bool seen = false;
            for (ThreadRecord *t : addressees)
                seen = seen || t == r.thread;
            if (!seen)
                addressees.push_back(r.thread);
        }
        for (ThreadRecord *t : addressees) {
            QueuedEvent e{device, id, {}, oneShot, t};
            // A null pointer or a size of zero or less leaves the payload empty, and
            // callbackDispatchPending hands an empty payload on as a null pointer.
            if (payload != nullptr && payloadSize > 0) {
                const auto *bytes = static_cast<const unsigned char *>(payload);
                e.payload.assign(bytes, bytes + payloadSize);
            }
            gQueue.push_back(std::move(e));
        }
    }
    if (addressees.empty())
        threadWakeThreads(0); // no addressee: only the threads waiting for any event
    // The wake-ups come after the mutex is released and the events are queued, so a woken thread
    // finds its event and does not block on gEventMutex.
    for (ThreadRecord *t : addressees)
        threadWakeThreads(reinterpret_cast<intptr_t>(t));
    return 0;
}

// Goes past the queue: the calling thread's callbacks run before this returns, with a null
// payload, and stay registered.
int32_t callbackDispatchNow(int32_t device, int32_t id) {
    if (!callbacksUp())
        return 1;
    return runMatching(device, id, nullptr, false);
}

// Runs the calling thread's events in the order they were posted, and leaves those of other
// threads queued. The lock is taken afresh for each event, so one that a callback posts to its own
// thread is still handled in the same call.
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
            // Moving the event out before the erase keeps its payload alive in e while the
            // callbacks run without the lock.
            e = std::move(*it);
            gQueue.erase(it);
        }
        runMatching(e.device, e.id, e.payload.empty() ? nullptr : e.payload.data(), e.oneShot);
    }
}

// A null thread asks whether any thread is registered, which is how callbackAnyRegistered uses it.
bool callbackIsRegistered(int32_t device, int32_t id, ThreadRecord *thread) {
    std::lock_guard<std::mutex> g(gEventMutex);
    for (const Registration &r : gRegistrations)
        if (r.device == device && r.id == id && (thread == nullptr || r.thread == thread))
            return true;
    return false;
}

bool callbackAnyRegistered(int32_t device, int32_t id) { return callbackIsRegistered(device, id, nullptr); }

// Both lists are cleaned under one lock. Records are matched by address, so an entry left behind
// could be taken for one of a later record at the same address.
void callbackDropThread(ThreadRecord *thread) {
    std::lock_guard<std::mutex> g(gEventMutex);
    std::erase_if(gRegistrations, [&](const Registration &r) { return r.thread == thread; });
    std::erase_if(gQueue, [&](const QueuedEvent &e) { return e.addressee == thread; });
}

namespace {
std::atomic<int64_t> gClockOffsetMs{0};
}

// Counts from the first call, and the added 1 keeps the result above zero when no offset is set.
// With an offset of 5000 the first call gives at least 5001.
int64_t timerGetMs() {
    using namespace std::chrono;
    static const steady_clock::time_point base = steady_clock::now();
    return duration_cast<milliseconds>(steady_clock::now() - base).count() + 1 + gClockOffsetMs.load();
}

void timerDispatch(int64_t) {}
// The largest int32_t stands for no timer being due, as this set never has one.
int32_t timerGetTimeToNext(int64_t) { return 0x7FFFFFFF; }
void timerThreadInit() {}
void timerThreadTerminate() {}

// Flags share the map with the numbers: after setSetting("DisableThreads", 1) threadsDisabled
// gives true, and after clearSettings it falls back to false.
bool settingBool(const char *name, bool defaultValue) { return settingInt(name, defaultValue ? 1 : 0) != 0; }

int32_t settingInt(const char *name, int32_t defaultValue) {
    std::lock_guard<std::mutex> g(gSettingsMutex);
    auto it = gSettings.find(name);
    return it == gSettings.end() ? defaultValue : it->second;
}

} // namespace seam::standin

namespace seam::standin {

void setSetting(const char *name, int32_t value) {
    std::lock_guard<std::mutex> g(gSettingsMutex);
    gSettings[name] = value;
}

void clearSettings() {
    std::lock_guard<std::mutex> g(gSettingsMutex);
    gSettings.clear();
}

// Replaces the offset rather than adding to it. The value is atomic, so a test can move the clock
// while other threads read it.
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

namespace {
const EventServices kEvents{callbackRegisterForThread, callbackPost,         callbackDispatchNow,
                            callbackDispatchPending,   callbackIsRegistered, callbackDropThread};
void noDispatch(int64_t) {}
void nothing() {}
const TimerServices kTimers{timerGetMs, noDispatch, timerGetTimeToNext, nothing, nothing};
// The thread settings by their names in the configuration.
bool threadsDisabled() { return settingBool("DisableThreads", false); }
int32_t stackSize() { return settingInt("SysStackSize", 0x8000); }
const SettingServices kSettings{threadsDisabled, stackSize};
// The per-thread allocator is left alone: the stand-in set has no memory services.
const ServiceSet kSet{&kEvents, &kTimers, &kSettings, nullptr};
} // namespace

// Only switches the service table. Registrations, queued events, settings and the clock offset
// stay as they are until their own calls reset them.
void use(bool on) { threadServicesOverride(on ? &kSet : nullptr); }
} // namespace seam::standin
