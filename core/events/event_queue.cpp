// The event queue: posting an event copies it once for every thread that registered its key, each thread
// takes its own copies off in its yield and runs its callbacks for them, and the last copy runs the completion.
#include "core/api/api_clock.h"
#include "core/api/api_core_state.h"
#include "core/api/api_lock.h"
#include "core/api/api_thread_state.h"
#include "core/api/api_yield_pending.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_callbacks_internal.h"
#include "core/threads/thread_seams.h"

#include <atomic>
#include <cstring>
#include <new>

using namespace callback_seams;
using namespace callback_internal;

// Copies of one event queued for several threads: the completion runs when the last of them is dispatched
// or dropped, and thread-less registrations run for the first copy only.
struct CallbackEventShare {
    std::atomic<int32_t> pending;
    std::atomic<int32_t> lastResult;
    std::atomic<bool> anyRan;
    bool threadlessClaimed; // guarded by the queue lock
};

namespace callback_internal {

std::atomic<int32_t> gPostsInFlight{0};
std::atomic<bool> gPostsAccepted{false};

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

} // namespace callback_internal

namespace {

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

namespace {

// One post's working set, kept across the retries that drop the queue lock to allocate.
struct PostWork {
    explicit PostWork(CallbackEvent *posted)
        : event(posted), copySize(sizeof(CallbackEvent) + static_cast<size_t>(posted->payloadSize)),
          now(qorTimerGetMs()) {}

    CallbackEvent *event;
    const size_t copySize;
    const int64_t now;
    SmallBuffer<ThreadRecord *> threads; // matching registrations' threads, then the distinct ones
    SmallBuffer<CallbackEvent *> copies; // prepared copies, addressee still unset
    int32_t prepared = 0;
    CallbackEventShare *share = nullptr;
    bool allocationFailed = false;
    int32_t queued = 0;
    bool down = false;
};

bool postMatches(const CallbackRegistration *r, const CallbackEvent *event) {
    return keyIs(r, event->device, event->callbackId) && (r->target == nullptr || r->target == event->target);
}

// How many of the bucket's registrations for the event belong to a thread. Called with the queue lock held.
int32_t countThreaded(const CallbackEvent *event, CallbackRegistration *head) {
    int32_t withThread = 0;
    for (CallbackRegistration *r = head; r != nullptr; r = r->next) {
        if (postMatches(r, event) && r->thread != nullptr) {
            ++withThread;
        }
    }
    return withThread;
}

// Fills `threads` with each distinct registering thread once, latest registration first, and returns how
// many. Called with the queue lock held; `threads` holds every threaded registration.
int32_t distinctThreads(const CallbackEvent *event, CallbackRegistration *head, SmallBuffer<ThreadRecord *> &threads) {
    int32_t n = 0;
    for (CallbackRegistration *r = head; r != nullptr; r = r->next) {
        if (postMatches(r, event) && r->thread != nullptr) {
            threads[n++] = r->thread;
        }
    }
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
    return distinct;
}

// Allocates the copies still missing for `distinct` threads, and the shared completion when it is needed.
// Called without the queue lock; a failure marks the work and leaves what was made.
void prepareCopies(PostWork &w, int32_t distinct, bool needShare) {
    if (!w.copies.grow(distinct)) {
        w.allocationFailed = true;
        return;
    }
    while (w.prepared < distinct) {
        auto *copy = static_cast<CallbackEvent *>(loaderHeapAlloc(w.copySize));
        if (copy == nullptr) {
            // This thread's copy cannot be held: the event is dropped for it.
            w.allocationFailed = true;
            break;
        }
        *copy = *w.event;
        copy->timestamp = w.now;
        if (w.event->payloadSize > 0) {
            copy->payload = reinterpret_cast<unsigned char *>(copy) + sizeof(CallbackEvent);
            std::memcpy(copy->payload, w.event->payload, static_cast<size_t>(w.event->payloadSize));
        }
        copy->next = nullptr;
        copy->share = nullptr;
        w.copies[w.prepared++] = copy;
    }
    if (needShare && w.share == nullptr) {
        w.share = static_cast<CallbackEventShare *>(loaderHeapAlloc(sizeof(CallbackEventShare)));
        if (w.share == nullptr) {
            w.allocationFailed = true;
        } else {
            new (w.share) CallbackEventShare{};
        }
    }
}

// Addresses the prepared copies to the distinct threads and appends them to the queue; returns how many were
// queued. Called with the queue lock held.
int32_t appendCopies(PostWork &w, int32_t distinct) {
    int32_t count = distinct < w.prepared ? distinct : w.prepared;
    if (count >= 2 && w.share == nullptr) {
        count = 1; // without a shared completion only one copy may carry it
    }
    if (count >= 2) {
        w.share->pending.store(count, std::memory_order_relaxed);
        w.share->threadlessClaimed = false;
    }
    for (int32_t i = 0; i < count; ++i) {
        CallbackEvent *copy = w.copies[i];
        copy->addressee = w.threads[i];
        copy->share = count >= 2 ? w.share : nullptr;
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
    return count;
}

// Queues the copies of one post, dropping the queue lock (and starting over) whenever something must be
// allocated first.
void queueCopies(PostWork &w) {
    for (;;) {
        QueueLock lock;
        if (gState.live == 0) {
            w.down = true;
            return;
        }
        CallbackRegistration *head = bucketHead(w.event->device, w.event->callbackId);
        const int32_t withThread = countThreaded(w.event, head);
        if (withThread == 0) {
            return;
        }
        if (withThread > w.threads.capacity()) {
            lock.unlock();
            if (!w.threads.grow(withThread)) {
                w.allocationFailed = true;
                return;
            }
            continue;
        }
        const int32_t distinct = distinctThreads(w.event, head, w.threads);
        const bool needShare = distinct >= 2;
        if (!w.allocationFailed && (w.prepared < distinct || (needShare && w.share == nullptr))) {
            lock.unlock();
            prepareCopies(w, distinct, needShare);
            continue;
        }
        w.queued = appendCopies(w, distinct);
        return;
    }
}

// Frees what the post made and did not queue, finishes an event nobody got and wakes the addressees.
int32_t endPost(PostWork &w) {
    for (int32_t i = w.queued; i < w.prepared; ++i) {
        loaderHeapFree(w.copies[i]);
    }
    if (w.share != nullptr && w.queued < 2) {
        loaderHeapFree(w.share);
    }
    if (w.down) {
        finishEvent(w.event, false, 0);
        return 1;
    }
    if (w.queued == 0) {
        // Nobody gets the event; threads waiting for any event still see that one happened.
        threadWakeThreads(nullptr);
        finishEvent(w.event, false, 0);
        return 0;
    }
    for (int32_t i = 0; i < w.queued; ++i) {
        threadWakeThreads(w.threads[i]);
    }
    return 0;
}

} // namespace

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
    PostWork work(event);
    queueCopies(work);
    return endPost(work);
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
