// What the event registry and the event queue share: the registry's state and its lock, the registration
// lists' helpers, and the gate that the module stop closes on posts.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/api/api_yield_pending.h"
#include "core/events/event_callbacks.h"

namespace callback_internal {

struct RegistryState {
    int32_t live; // 1 between module start and stop
    CallbackEvent *queueHead;
    CallbackEvent *queueTail;
    CallbackRegistration *buckets[kCallbackBucketCount];
};

// Module state block 3. Every field is guarded by gQueueMutex. The bucket lists are guarded too: a poster on
// a front-end thread walks the same list that an application thread changes, and unregistering frees nodes.
extern RegistryState gState;

// The queue lock lives for the whole process, so that a front-end thread posting while the module stops
// locks a live mutex and then finds the registry down. Lock order: thread table, then this, then the loader
// heap. Nothing is allocated, woken, reported or called while it is held.
extern std::mutex gQueueMutex;
extern thread_local bool tHoldsQueueLock;

// Posts under way on any thread, and whether the queue takes new ones. A front-end thread may still be inside a
// post, about to wake the threads it queued for, when the runtime shuts down: the stop closes the gate and waits
// for the posts already inside to leave, so none touches the thread module (which stops after this one) or its
// records once the stop has returned.
extern std::atomic<int32_t> gPostsInFlight;
extern std::atomic<bool> gPostsAccepted;

class QueueLock {
public:
    QueueLock() { lock(); }
    ~QueueLock() {
        if (held_) {
            unlock();
        }
    }
    void lock() {
        gQueueMutex.lock();
        tHoldsQueueLock = true;
        held_ = true;
    }
    void unlock() {
        tHoldsQueueLock = false;
        held_ = false;
        gQueueMutex.unlock();
    }

private:
    bool held_ = false;
};

// Called under the queue lock after events were taken off: the yield's events bit goes with the last one.
inline void clearEventsBitWhenEmpty() {
    if (gState.queueHead == nullptr) {
        yieldPendingClear(kYieldPendingEvents);
    }
}

void freeRegistration(CallbackRegistration *r);
void freeRegistrationList(CallbackRegistration *list);
// The end of one event or copy, dispatched or dropped: runs the completion once per posted event.
void finishEvent(CallbackEvent *event, bool ran, int32_t lastResult);
void dropEventList(CallbackEvent *list);

inline bool keyIs(const CallbackRegistration *r, int32_t device, int32_t callbackId) {
    return r->device == device && r->callbackId == callbackId;
}

// Unlinks every registration of one bucket that `pred` selects onto `removed`; returns how many.
template <class Pred> int32_t unlinkWhere(CallbackRegistration **head, CallbackRegistration *&removed, Pred pred) {
    int32_t count = 0;
    CallbackRegistration **link = head;
    while (*link != nullptr) {
        CallbackRegistration *r = *link;
        if (pred(r)) {
            *link = r->next;
            r->next = removed;
            removed = r;
            ++count;
        } else {
            link = &r->next;
        }
    }
    return count;
}

template <class Pred> int32_t unlinkEverywhere(CallbackRegistration *&removed, Pred pred) {
    int32_t count = 0;
    for (auto &head : gState.buckets) {
        count += unlinkWhere(&head, removed, pred);
    }
    return count;
}

inline CallbackRegistration *&bucketHead(int32_t device, int32_t callbackId) {
    return gState.buckets[callbackBucketOf(static_cast<uint32_t>(device), static_cast<uint32_t>(callbackId))];
}

} // namespace callback_internal
