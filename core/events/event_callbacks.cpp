#include "core/events/event_callbacks.h"

#include "core/api/api_module_ops.h"

#include "core/threads/thread_seams.h"

#include "core/api/api_clock.h"
#include "core/api/api_core_state.h"
#include "core/api/api_errors.h"
#include "core/api/api_lock.h"
#include "core/api/api_thread_state.h"
#include "core/api/api_yield_pending.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

using namespace callback_seams;

// Copies of one event queued for several threads: the completion runs when the last of them is dispatched
// or dropped, and thread-less registrations run for the first copy only.
struct CallbackEventShare {
    std::atomic<int32_t> pending;
    std::atomic<int32_t> lastResult;
    std::atomic<bool> anyRan;
    bool threadlessClaimed; // guarded by the queue lock
};

namespace {

struct RegistryState {
    int32_t live; // 1 between module start and stop
    CallbackEvent *queueHead;
    CallbackEvent *queueTail;
    CallbackRegistration *buckets[kCallbackBucketCount];
};

// Module state block 3. Every field is guarded by gQueueMutex. The bucket lists are guarded too: a poster on
// a front-end thread walks the same list that an application thread changes, and unregistering frees nodes.
RegistryState gState;

// The queue lock lives for the whole process, so that a front-end thread posting while the module stops
// locks a live mutex and then finds the registry down. Lock order: thread table, then this, then the loader
// heap. Nothing is allocated, woken, reported or called while it is held.
std::mutex gQueueMutex;
thread_local bool tHoldsQueueLock = false;

// Posts under way on any thread, and whether the queue takes new ones. A front-end thread may still be inside a
// post, about to wake the threads it queued for, when the runtime shuts down: the stop closes the gate and waits
// for the posts already inside to leave, so none touches the thread module (which stops after this one) or its
// records once the stop has returned.
std::atomic<int32_t> gPostsInFlight{0};
std::atomic<bool> gPostsAccepted{false};

class PostGate {
public:
    PostGate() {
        gPostsInFlight.fetch_add(1, std::memory_order_seq_cst);
        open_ = gPostsAccepted.load(std::memory_order_seq_cst);
    }
    ~PostGate() { gPostsInFlight.fetch_sub(1, std::memory_order_release); }
    PostGate(const PostGate &) = delete;
    PostGate &operator=(const PostGate &) = delete;
    bool open() const { return open_; }

private:
    bool open_;
};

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
void clearEventsBitWhenEmpty() {
    if (gState.queueHead == nullptr) {
        yieldPendingClear(kYieldPendingEvents);
    }
}

// Up to kCallbackLocalCopies elements in place, more in one loader-heap block.
template <class T> class SmallBuffer {
public:
    SmallBuffer() = default;
    ~SmallBuffer() {
        if (heap_ != nullptr) {
            loaderHeapFree(heap_);
        }
    }
    SmallBuffer(const SmallBuffer &) = delete;
    SmallBuffer &operator=(const SmallBuffer &) = delete;

    int32_t capacity() const { return capacity_; }
    T *data() { return heap_ != nullptr ? heap_ : local_; }
    T &operator[](int32_t i) { return data()[i]; }
    // Must be called without the queue lock (the loader heap may report a failure).
    bool grow(int32_t count) {
        if (count <= capacity_) {
            return true;
        }
        T *block = static_cast<T *>(loaderHeapAlloc(sizeof(T) * static_cast<size_t>(count)));
        if (block == nullptr) {
            return false;
        }
        if (heap_ != nullptr) {
            loaderHeapFree(heap_);
        }
        heap_ = block;
        capacity_ = count;
        return true;
    }

private:
    T local_[kCallbackLocalCopies]{};
    T *heap_ = nullptr;
    int32_t capacity_ = kCallbackLocalCopies;
};

void freeRegistration(CallbackRegistration *r) {
    std::memset(r, kCallbackFreedFill, sizeof(*r));
    loaderHeapFree(r);
}

void freeRegistrationList(CallbackRegistration *list) {
    while (list != nullptr) {
        CallbackRegistration *next = list->next;
        freeRegistration(list);
        list = next;
    }
}

void freeEventCopy(CallbackEvent *copy) {
    size_t size = sizeof(CallbackEvent) + static_cast<size_t>(copy->payloadSize);
    std::memset(copy, kCallbackFreedFill, size);
    loaderHeapFree(copy);
}

// The end of one event or copy, dispatched or dropped: runs the completion once per posted event.
void finishEvent(CallbackEvent *event, bool ran, int32_t lastResult) {
    CallbackEventShare *share = event->share;
    if (share == nullptr) {
        if (event->completion != nullptr) {
            event->completion(event->device, event->callbackId, event->payload, event->target, ran ? lastResult : 0,
                              event->completionData);
        }
        return;
    }
    event->share = nullptr;
    if (ran) {
        share->lastResult.store(lastResult, std::memory_order_relaxed);
        share->anyRan.store(true, std::memory_order_relaxed);
    }
    if (share->pending.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    if (event->completion != nullptr) {
        int32_t result =
            share->anyRan.load(std::memory_order_relaxed) ? share->lastResult.load(std::memory_order_relaxed) : 0;
        event->completion(event->device, event->callbackId, event->payload, event->target, result,
                          event->completionData);
    }
    loaderHeapFree(share);
}

void dropEventList(CallbackEvent *list) {
    while (list != nullptr) {
        CallbackEvent *next = list->next;
        finishEvent(list, false, 0);
        freeEventCopy(list);
        list = next;
    }
}

bool keyIs(const CallbackRegistration *r, int32_t device, int32_t callbackId) {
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

CallbackRegistration *&bucketHead(int32_t device, int32_t callbackId) {
    return gState.buckets[callbackBucketOf(static_cast<uint32_t>(device), static_cast<uint32_t>(callbackId))];
}

int32_t registerWith(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction function, void *userData,
                     bool onlyOne, void *target, ThreadRecord *thread, int32_t internal) {
    uint32_t errorDevice = static_cast<uint32_t>(device);
    if (function == nullptr || callbackId < 0 || callbackId >= idCount) {
        errorRecord(errorDevice, kCallbackErrorBadParameter, 2);
        return 1;
    }
    // Registrations made while the registry is down would be lost when its state block is claimed.
    if (!deviceModuleIsUp(kCallbacksModuleBit)) {
        errorRecord(errorDevice, kCallbackErrorUnavailable, 1);
        return 1;
    }
    auto *node = static_cast<CallbackRegistration *>(loaderHeapAlloc(sizeof(CallbackRegistration)));
    if (node == nullptr) {
        return 1;
    }
    *node = CallbackRegistration{device, callbackId, function, target, userData, internal, nullptr, thread};

    int32_t refusedCode = 0;
    int32_t refusedSeverity = 0;
    {
        QueueLock lock;
        if (gState.live == 0) {
            refusedCode = kCallbackErrorUnavailable;
            refusedSeverity = 1;
        } else {
            bool duplicate = false;
            bool untargeted = false;
            CallbackRegistration **link = &bucketHead(device, callbackId);
            for (; *link != nullptr; link = &(*link)->next) {
                const CallbackRegistration *r = *link;
                if (!keyIs(r, device, callbackId)) {
                    continue;
                }
                if (r->function == function && r->thread == thread && (r->target == nullptr || r->target == target)) {
                    duplicate = true;
                }
                if (r->target == nullptr) {
                    untargeted = true;
                }
            }
            if (duplicate) {
                refusedCode = kCallbackErrorAlreadyRegistered;
                refusedSeverity = 0;
            } else if (onlyOne && untargeted) {
                refusedCode = kCallbackErrorAlreadyRegistered;
                refusedSeverity = 1;
            } else {
                *link = node;
                node = nullptr;
            }
        }
    }
    if (node != nullptr) {
        freeRegistration(node);
        errorRecord(errorDevice, refusedCode, refusedSeverity);
        return 1;
    }
    return 0;
}

// Runs the calling thread's callbacks for an event or a queued copy, then finishes it (completion).
int32_t dispatchEvent(CallbackEvent *event, int32_t *result) {
    struct Finisher {
        CallbackEvent *event;
        bool ran = false;
        int32_t last = 0;
        bool done = false;
        ~Finisher() {
            if (!done) {
                finishEvent(event, ran, last);
            }
        }
    } finisher{event};

    if (!deviceModuleIsUp(kCallbacksModuleBit)) {
        return 1;
    }
    ThreadRecord *me = threadGetCurrentRecord();
    const bool runtimeThread = me != nullptr;
    CallbackEventShare *share = event->share;
    const bool oneShot = (event->flags & kCallbackFlagOneShot) != 0;

    SmallBuffer<CallbackRegistration> copies;
    int32_t runnable = 0;
    int32_t matched = 0;
    CallbackRegistration *removed = nullptr;
    bool allocationFailed = false;
    for (;;) {
        QueueLock lock;
        if (gState.live == 0) {
            break;
        }
        CallbackRegistration **head = &bucketHead(event->device, event->callbackId);
        // A thread the runtime does not know matches the registrations of every thread.
        auto matches = [&](const CallbackRegistration *r) {
            return keyIs(r, event->device, event->callbackId) && (r->target == nullptr || r->target == event->target) &&
                   (!runtimeThread || r->thread == me || r->thread == nullptr);
        };
        const bool threadlessFree = share == nullptr || !share->threadlessClaimed;
        // Thread-less registrations are called directly on any thread, once per event; the application's
        // own run only on a runtime thread.
        auto runs = [&](const CallbackRegistration *r) {
            return r->thread == nullptr ? threadlessFree : runtimeThread;
        };
        matched = 0;
        runnable = 0;
        for (CallbackRegistration *r = *head; r != nullptr; r = r->next) {
            if (matches(r)) {
                ++matched;
                runnable += runs(r) ? 1 : 0;
            }
        }
        if (runnable > copies.capacity() && !allocationFailed) {
            lock.unlock();
            allocationFailed = !copies.grow(runnable);
            continue;
        }
        if (runnable > copies.capacity()) {
            runnable = 0; // nothing can be copied: the event is dropped for this thread
            break;
        }
        int32_t n = 0;
        bool threadlessRun = false;
        for (CallbackRegistration *r = *head; r != nullptr; r = r->next) {
            if (matches(r) && runs(r)) {
                copies[n++] = *r;
                threadlessRun = threadlessRun || r->thread == nullptr;
            }
        }
        if (share != nullptr && threadlessRun) {
            share->threadlessClaimed = true;
        }
        if (oneShot) {
            // Only the registrations that run now are consumed; the others stay for their own threads.
            unlinkWhere(head, removed, [&](const CallbackRegistration *r) { return matches(r) && runs(r); });
        }
        break;
    }
    freeRegistrationList(removed);

    if (matched == 0) {
        if (me != nullptr) {
            threadWakeThreads(me);
        }
        return 1;
    }
    for (int32_t i = 0; i < runnable; ++i) {
        const CallbackRegistration &r = copies[i];
        const bool direct = r.internal != 0 || r.thread == nullptr;
        int32_t value;
        if (r.target != nullptr && r.device == kDeviceSocket) {
            auto fn = reinterpret_cast<CallbackHandleFunction>(reinterpret_cast<void (*)()>(r.function));
            const intptr_t handle = reinterpret_cast<intptr_t>(event->target);
            value = direct ? fn(handle, event->payload, r.userData)
                           : callbackInvokeApplication(fn, handle, event->payload, r.userData);
        } else if (r.target != nullptr) {
            auto fn = reinterpret_cast<CallbackTargetFunction>(reinterpret_cast<void (*)()>(r.function));
            value = direct ? fn(event->target, event->payload, r.userData)
                           : callbackInvokeApplication(fn, event->target, event->payload, r.userData);
        } else {
            value = direct ? r.function(event->payload, r.userData)
                           : callbackInvokeApplication(r.function, event->payload, r.userData);
        }
        finisher.last = value;
        finisher.ran = true;
    }
    if (me != nullptr) {
        threadWakeThreads(me);
    }
    if (result != nullptr) {
        *result = finisher.last;
    }
    finisher.done = true;
    finishEvent(event, finisher.ran, finisher.last);
    return 0;
}

} // namespace

bool callbackQueueLockHeldByCurrentThread() { return tHoldsQueueLock; }

void CallbackEvent::Init(int32_t eventDevice, int32_t eventCallbackId) {
    payload = nullptr;
    payloadSize = 0;
    target = nullptr;
    completion = nullptr;
    completionData = nullptr;
    flags = 0;
    sizeField = kCallbackSizeFieldBase;
    device = eventDevice;
    callbackId = eventCallbackId;
    timestamp = qorTimerGetMs();
    addressee = nullptr;
    next = nullptr;
    share = nullptr;
}

int32_t callbackPost(int32_t device, int32_t callbackId, const void *payload, int32_t payloadSize, void *target,
                     bool oneShot, CallbackCompletion completion, void *completionData) {
    CallbackEvent event;
    event.Init(device, callbackId);
    event.payload = const_cast<void *>(payload);
    event.payloadSize = payloadSize;
    event.target = target;
    event.completion = completion;
    event.completionData = completionData;
    event.flags = oneShot ? kCallbackFlagOneShot : 0;
    event.sizeField = payloadSize + kCallbackSizeFieldBase;
    return callbackQueue(&event);
}

int32_t callbackQueue(CallbackEvent *event) {
    if (event == nullptr) {
        return 1;
    }
    event->share = nullptr;
    const PostGate gate;
    if (!gate.open() || event->payloadSize < 0 || (event->payloadSize > 0 && event->payload == nullptr) ||
        !deviceModuleIsUp(kCallbacksModuleBit) || deviceCoreState().applicationMainRunning.load() == 0) {
        finishEvent(event, false, 0);
        return 1;
    }
    const size_t copySize = sizeof(CallbackEvent) + static_cast<size_t>(event->payloadSize);
    const int64_t now = qorTimerGetMs();

    SmallBuffer<ThreadRecord *> threads; // matching registrations' threads, then the distinct ones
    SmallBuffer<CallbackEvent *> copies; // prepared copies, addressee still unset
    int32_t prepared = 0;
    CallbackEventShare *share = nullptr;
    bool allocationFailed = false;
    int32_t queued = 0;
    int32_t total = 0;
    bool down = false;

    auto freeUnused = [&](int32_t from) {
        for (int32_t i = from; i < prepared; ++i) {
            loaderHeapFree(copies[i]);
        }
    };

    for (;;) {
        QueueLock lock;
        if (gState.live == 0) {
            down = true;
            break;
        }
        CallbackRegistration *head = bucketHead(event->device, event->callbackId);
        auto matches = [&](const CallbackRegistration *r) {
            return keyIs(r, event->device, event->callbackId) && (r->target == nullptr || r->target == event->target);
        };
        total = 0;
        int32_t withThread = 0;
        for (CallbackRegistration *r = head; r != nullptr; r = r->next) {
            if (matches(r)) {
                ++total;
                withThread += r->thread != nullptr ? 1 : 0;
            }
        }
        if (total == 0 || withThread == 0) {
            break;
        }
        if (withThread > threads.capacity()) {
            lock.unlock();
            if (!threads.grow(withThread)) {
                allocationFailed = true;
                break;
            }
            continue;
        }
        int32_t n = 0;
        for (CallbackRegistration *r = head; r != nullptr; r = r->next) {
            if (matches(r) && r->thread != nullptr) {
                threads[n++] = r->thread;
            }
        }
        // Each distinct thread once, latest registration first: every registering thread gets one copy.
        for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
            ThreadRecord *t = threads[i];
            threads[i] = threads[j];
            threads[j] = t;
        }
        int32_t distinct = 0;
        for (int32_t i = 0; i < n; ++i) {
            bool seen = false;
            for (int32_t j = 0; j < distinct && !seen; ++j) {
                seen = threads[j] == threads[i];
            }
            if (!seen) {
                threads[distinct++] = threads[i];
            }
        }
        const bool needShare = distinct >= 2;
        if (!allocationFailed && (prepared < distinct || (needShare && share == nullptr))) {
            lock.unlock();
            if (!copies.grow(distinct)) {
                allocationFailed = true;
                continue;
            }
            while (prepared < distinct) {
                auto *copy = static_cast<CallbackEvent *>(loaderHeapAlloc(copySize));
                if (copy == nullptr) {
                    // This thread's copy cannot be held: the event is dropped for it.
                    allocationFailed = true;
                    break;
                }
                *copy = *event;
                copy->timestamp = now;
                if (event->payloadSize > 0) {
                    copy->payload = reinterpret_cast<unsigned char *>(copy) + sizeof(CallbackEvent);
                    std::memcpy(copy->payload, event->payload, static_cast<size_t>(event->payloadSize));
                }
                copy->next = nullptr;
                copy->share = nullptr;
                copies[prepared++] = copy;
            }
            if (needShare && share == nullptr) {
                share = static_cast<CallbackEventShare *>(loaderHeapAlloc(sizeof(CallbackEventShare)));
                if (share == nullptr) {
                    allocationFailed = true;
                } else {
                    new (share) CallbackEventShare{};
                }
            }
            continue;
        }
        int32_t count = distinct < prepared ? distinct : prepared;
        if (count >= 2 && share == nullptr) {
            count = 1; // without a shared completion only one copy may carry it
        }
        if (count >= 2) {
            share->pending.store(count, std::memory_order_relaxed);
            share->threadlessClaimed = false;
        }
        for (int32_t i = 0; i < count; ++i) {
            CallbackEvent *copy = copies[i];
            copy->addressee = threads[i];
            copy->share = count >= 2 ? share : nullptr;
            copy->next = nullptr;
            if (gState.queueTail == nullptr) {
                gState.queueHead = copy;
            } else {
                gState.queueTail->next = copy;
            }
            gState.queueTail = copy;
        }
        if (count > 0) {
            yieldPendingSet(kYieldPendingEvents);
        }
        queued = count;
        break;
    }

    freeUnused(queued);
    if (share != nullptr && queued < 2) {
        loaderHeapFree(share);
    }
    if (down) {
        finishEvent(event, false, 0);
        return 1;
    }
    if (queued == 0) {
        // Nobody gets the event; threads waiting for any event still see that one happened.
        threadWakeThreads(nullptr);
        finishEvent(event, false, 0);
        return 0;
    }
    for (int32_t i = 0; i < queued; ++i) {
        threadWakeThreads(threads[i]);
    }
    return 0;
}

int32_t callbackDispatch(CallbackEvent *event, int32_t *result) {
    if (event == nullptr) {
        return 1;
    }
    return dispatchEvent(event, result);
}

void callbackDispatchPending() {
    // The bit is set under the queue lock by every append, before the addressee is woken.
    if (!yieldPendingHas(kYieldPendingEvents)) {
        return;
    }
    ThreadRecord *me = threadGetCurrentRecord();
    if (me == nullptr) {
        return;
    }
    for (;;) {
        CallbackEvent *event = nullptr;
        {
            QueueLock lock;
            if (gState.live == 0) {
                return;
            }
            CallbackEvent *previous = nullptr;
            for (CallbackEvent *e = gState.queueHead; e != nullptr; previous = e, e = e->next) {
                if (e->addressee == me) {
                    event = e;
                    (previous == nullptr ? gState.queueHead : previous->next) = e->next;
                    if (gState.queueTail == e) {
                        gState.queueTail = previous;
                    }
                    e->next = nullptr;
                    break;
                }
            }
            clearEventsBitWhenEmpty();
        }
        if (event == nullptr) {
            return;
        }
        struct CopyFree {
            CallbackEvent *copy;
            ~CopyFree() { freeEventCopy(copy); }
        } release{event};
        dispatchEvent(event, nullptr);
    }
}

int32_t callbackRegister(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction function, void *userData,
                         bool onlyOne) {
    return registerWith(device, idCount, callbackId, function, userData, onlyOne, nullptr, threadGetCurrentRecord(), 0);
}

int32_t callbackRegisterForTarget(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction function,
                                  void *userData, bool onlyOne, void *target) {
    return registerWith(device, idCount, callbackId, function, userData, onlyOne, target, threadGetCurrentRecord(), 0);
}

int32_t callbackRegisterForThread(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction function,
                                  void *userData, bool onlyOne, ThreadRecord *thread) {
    return registerWith(device, idCount, callbackId, function, userData, onlyOne, nullptr, thread, 0);
}

int32_t callbackRegisterForTargetAndThread(int32_t device, int32_t idCount, int32_t callbackId,
                                           CallbackFunction function, void *userData, bool onlyOne, void *target,
                                           ThreadRecord *thread) {
    return registerWith(device, idCount, callbackId, function, userData, onlyOne, target, thread, 0);
}

int32_t callbackRegisterInternal(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction function,
                                 void *userData, bool onlyOne) {
    return registerWith(device, idCount, callbackId, function, userData, onlyOne, nullptr, nullptr, 1);
}

int32_t callbackUnregister(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction function,
                           void *target) {
    if (!deviceModuleIsUp(kCallbacksModuleBit)) {
        return 1;
    }
    if (callbackId < -1 || callbackId >= idCount) {
        errorRecord(static_cast<uint32_t>(device), kCallbackErrorBadParameter, 2);
        return 1;
    }
    ThreadRecord *me = threadGetCurrentRecord();
    CallbackRegistration *removed = nullptr;
    int32_t count = 0;
    {
        QueueLock lock;
        if (callbackId == -1) {
            unlinkEverywhere(removed, [&](const CallbackRegistration *r) {
                return r->device == device && (r->thread == me || r->thread == nullptr) &&
                       (target == nullptr || r->target == target);
            });
        } else {
            count = unlinkWhere(&bucketHead(device, callbackId), removed, [&](const CallbackRegistration *r) {
                return keyIs(r, device, callbackId) && (function == nullptr || r->function == function) &&
                       (target == nullptr || r->target == target) && (r->thread == me || r->thread == nullptr);
            });
        }
    }
    freeRegistrationList(removed);
    if (callbackId != -1 && count == 0) {
        errorRecord(static_cast<uint32_t>(device), kCallbackErrorNotFound, 0);
        return 1;
    }
    return 0;
}

void callbackUnregisterAll(int32_t device, void *target) {
    ThreadRecord *me = threadGetCurrentRecord();
    CallbackRegistration *removed = nullptr;
    {
        QueueLock lock;
        unlinkEverywhere(removed, [&](const CallbackRegistration *r) {
            return r->device == device && (r->thread == me || r->thread == nullptr) &&
                   (target == nullptr || r->target == target);
        });
    }
    freeRegistrationList(removed);
}

bool callbackIsRegistered(int32_t device, int32_t callbackId, void *target, ThreadRecord *thread) {
    QueueLock lock;
    for (const CallbackRegistration *r = bucketHead(device, callbackId); r != nullptr; r = r->next) {
        if (keyIs(r, device, callbackId) && (r->target == nullptr || r->target == target) &&
            (thread == nullptr || r->thread == thread)) {
            return true;
        }
    }
    return false;
}

void callbackRemoveAll() {
    CallbackRegistration *removed = nullptr;
    {
        QueueLock lock;
        unlinkEverywhere(removed, [](const CallbackRegistration *) { return true; });
    }
    freeRegistrationList(removed);
}

void callbackDropThread(ThreadRecord *thread) {
    if (thread == nullptr) {
        return;
    }
    CallbackRegistration *removed = nullptr;
    CallbackEvent *dropped = nullptr;
    {
        QueueLock lock;
        // Thread-less registrations belong to no thread and outlive any one of them.
        unlinkEverywhere(removed, [&](const CallbackRegistration *r) { return r->thread == thread; });
        CallbackEvent **link = &gState.queueHead;
        CallbackEvent *last = nullptr;
        CallbackEvent **droppedTail = &dropped;
        while (*link != nullptr) {
            CallbackEvent *e = *link;
            if (e->addressee == thread) {
                *link = e->next;
                e->next = nullptr;
                *droppedTail = e;
                droppedTail = &e->next;
            } else {
                last = e;
                link = &e->next;
            }
        }
        gState.queueTail = last;
        clearEventsBitWhenEmpty();
    }
    freeRegistrationList(removed);
    dropEventList(dropped);
}

namespace {

// The event queue as the thread module and the pause handling reach it.
int32_t threadRegister(int32_t device, int32_t idCount, int32_t id, seam::CallbackFn fn, void *userData, bool onlyOne,
                       ThreadRecord *thread) {
    return callbackRegisterForThread(device, idCount, id, fn, userData, onlyOne, thread);
}
int32_t threadPost(int32_t device, int32_t id, const void *payload, int32_t payloadSize, bool oneShot) {
    return callbackPost(device, id, payload, payloadSize, nullptr, oneShot, nullptr, nullptr);
}
int32_t threadDispatchNow(int32_t device, int32_t id) {
    CallbackEvent event;
    event.Init(device, id);
    int32_t result = 0;
    return callbackDispatch(&event, &result);
}
bool threadIsRegistered(int32_t device, int32_t id, ThreadRecord *thread) {
    return callbackIsRegistered(device, id, nullptr, thread);
}
const seam::EventServices kThreadEvents{threadRegister,          threadPost,         threadDispatchNow,
                                        callbackDispatchPending, threadIsRegistered, callbackDropThread};

} // namespace

int32_t callbackModuleStart() {
    {
        QueueLock lock;
        moduleStateClaim(kCallbacksStateBlock, &gState, sizeof(gState));
        gState.live = 1;
    }
    gPostsAccepted.store(true, std::memory_order_seq_cst);
    seam::setEventServices(&kThreadEvents);
    return 0;
}

void callbackModuleStop() {
    gPostsAccepted.store(false, std::memory_order_seq_cst);
    while (gPostsInFlight.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    seam::setEventServices(nullptr);
    CallbackRegistration *removed = nullptr;
    CallbackEvent *dropped = nullptr;
    {
        QueueLock lock;
        unlinkEverywhere(removed, [](const CallbackRegistration *) { return true; });
        dropped = gState.queueHead;
        moduleStateRelease(kCallbacksStateBlock, &gState, sizeof(gState));
        yieldPendingClear(kYieldPendingEvents);
    }
    freeRegistrationList(removed);
    dropEventList(dropped);
}

int32_t callbackSocketRegister(int32_t callbackId, CallbackFunction function, void *userData) {
    return callbackRegister(kDeviceSocket, kSocketCallbackIdCount, callbackId, function, userData, false);
}

int32_t callbackSocketUnregister(int32_t callbackId, CallbackFunction function) {
    return callbackUnregister(kDeviceSocket, kSocketCallbackIdCount, callbackId, function, nullptr);
}

int32_t callbackSocketSetForHandle(int32_t socketHandle, int32_t callbackId, CallbackFunction function,
                                   void *userData) {
    void *target = reinterpret_cast<void *>(static_cast<intptr_t>(socketHandle));
    if (function == nullptr) {
        return callbackUnregister(kDeviceSocket, kSocketCallbackIdCount, callbackId, nullptr, target);
    }
    return callbackRegisterForTarget(kDeviceSocket, kSocketCallbackIdCount, callbackId, function, userData, true,
                                     target);
}

// The Callbacks module's row.
extern const DeviceModuleOps kCallbacksModule{callbackModuleStart, callbackModuleStop};
