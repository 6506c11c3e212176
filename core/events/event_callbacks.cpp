/*
 * Keeps the callback registrations in 128 hashed buckets and ties the module's start and stop to
 * the event queue. The register functions funnel into registerWith, which appends a node to its
 * key's bucket; the removal functions unlink nodes under the queue lock onto a private list and
 * free them after unlocking. Posting and dispatch walk the same buckets, so the lists and the
 * queue change only under that lock. Start claims the state before it opens the gate for posts;
 * stop closes the gate and waits for running posts before it tears the state down.
 */
#include "core/events/event_callbacks.h"
#include "core/events/event_callbacks_internal.h"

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
using namespace callback_internal;

namespace callback_internal {

RegistryState gState;
std::mutex gQueueMutex;
// Kept per thread by QueueLock. The mutex is not recursive, so a thread that already holds it must
// not construct a second QueueLock.
thread_local bool tHoldsQueueLock = false;

// The node must already be unlinked: the fill overwrites its next pointer along with everything
// else.
void freeRegistration(CallbackRegistration *r) {
    std::memset(r, kCallbackFreedFill, sizeof(*r));
    loaderHeapFree(r);
}

void freeRegistrationList(CallbackRegistration *list) {
    while (list != nullptr) {
        // Read before the node is freed, because the fill destroys the link.
        CallbackRegistration *next = list->next;
        freeRegistration(list);
        list = next;
    }
}

} // namespace callback_internal

namespace {

// Returns 0 when the node was linked and 1 when it was refused. The node is allocated before the
// lock is taken, and a refusal found under the lock is only noted there, then recorded after
// unlocking.
int32_t registerWith(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction function, void *userData,
                     bool onlyOne, void *target, ThreadRecord *thread, int32_t internal) {
    uint32_t errorDevice = static_cast<uint32_t>(device);
    // Valid ids run from 0 to idCount - 1: with the socket device's 5 ids, 4 passes and 5 is
    // refused. -1 is refused here too, although callbackUnregister takes it to mean every id.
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
        // The module may have stopped between the check above and taking the lock, so the state is
        // tested again where it cannot change.
        if (gState.live == 0) {
            refusedCode = kCallbackErrorUnavailable;
            refusedSeverity = 1;
        } else {
            bool duplicate = false;
            bool untargeted = false;
            // The walk does not stop at a duplicate, so link ends on the null slot after the last
            // node. Appending there keeps the bucket in registration order, which is the order in
            // which dispatch runs the callbacks.
            CallbackRegistration **link = &bucketHead(device, callbackId);
            for (; *link != nullptr; link = &(*link)->next) {
                const CallbackRegistration *r = *link;
                // Different keys can hash to the same bucket, so the full key is compared.
                if (!keyIs(r, device, callbackId)) {
                    continue;
                }
                // An untargeted registration already covers any target. If a thread registers a
                // function without a target, adding it for target T is refused; with T registered
                // first, the untargeted one is accepted. A different userData does not make a
                // registration distinct.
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
                // With onlyOne, an untargeted registration of the key blocks the new one whatever
                // its function or thread. Registrations for a specific target do not block it.
                refusedCode = kCallbackErrorAlreadyRegistered;
                refusedSeverity = 1;
            } else {
                *link = node;
                // The bucket owns the node now; the null pointer also marks success for the test
                // after the lock.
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

} // namespace

bool callbackQueueLockHeldByCurrentThread() { return tHoldsQueueLock; }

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

// Having no thread, such a registration gets no queued copy of its own: it runs with the first
// copy dispatched for another thread, or in a direct callbackDispatch. It is called directly, not
// through callbackInvokeApplication.
int32_t callbackRegisterInternal(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction function,
                                 void *userData, bool onlyOne) {
    return registerWith(device, idCount, callbackId, function, userData, onlyOne, nullptr, nullptr, 1);
}

// A null function or target matches any. Only registrations of the calling thread and thread-less
// ones are removed. With callbackId -1, device, thread and target alone decide, and finding
// nothing is not an error.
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
            // The hash mixes device and id, so one device's registrations are spread over the
            // buckets and each bucket must be searched.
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
    // Dispatch runs callbacks from copies of the nodes, so a callback may unregister itself. For
    // the same reason, one already copied by another thread can still run after this returns.
    freeRegistrationList(removed);
    if (callbackId != -1 && count == 0) {
        errorRecord(static_cast<uint32_t>(device), kCallbackErrorNotFound, 0);
        return 1;
    }
    return 0;
}

// Events already queued stay in the queue. If nothing matches when their turn comes, no callback
// runs, but they are still finished and their completion is not lost.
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

// A registration without a target answers for any target, while a null target finds only
// untargeted ones. A null thread accepts any owner; a given thread does not count thread-less
// registrations.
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
    // Thread-less registrations store null, so a null argument would match and remove them.
    if (thread == nullptr) {
        return;
    }
    CallbackRegistration *removed = nullptr;
    CallbackEvent *dropped = nullptr;
    {
        // Registrations and queued events go under one hold of the lock. A post picks its
        // addressees and appends under the same lock, so it cannot queue a copy for this thread in
        // between.
        QueueLock lock;
        // Thread-less registrations belong to no thread and outlive any one of them.
        unlinkEverywhere(removed, [&](const CallbackRegistration *r) { return r->thread == thread; });
        CallbackEvent **link = &gState.queueHead;
        CallbackEvent *last = nullptr;
        // Appending at the tail keeps the dropped events in posting order. With A and C addressed
        // to this thread and B to another, the queue A, B, C becomes B, and the dropped list is A,
        // C.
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
        // Null when nothing is left, which appendCopies relies on to set the head again.
        gState.queueTail = last;
        clearEventsBitWhenEmpty();
    }
    freeRegistrationList(removed);
    // Dropping may run completions, which can call back into this module and take the lock, so it
    // has to be released first.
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
// Runs the callbacks at once on the calling thread, past the queue, with a null payload. Returns 1
// when no registration matched.
int32_t threadDispatchNow(int32_t device, int32_t id) {
    CallbackEvent event;
    event.Init(device, id);
    int32_t result = 0;
    return callbackDispatch(&event, &result);
}
bool threadIsRegistered(int32_t device, int32_t id, ThreadRecord *thread) {
    return callbackIsRegistered(device, id, nullptr, thread);
}
// The entries are matched by position, so their order must follow seam::EventServices.
const seam::EventServices kThreadEvents{threadRegister,          threadPost,         threadDispatchNow,
                                        callbackDispatchPending, threadIsRegistered, callbackDropThread};

} // namespace

int32_t callbackModuleStart() {
    {
        QueueLock lock;
        moduleStateClaim(kCallbacksStateBlock, &gState, sizeof(gState));
        gState.live = 1;
    }
    // Opened only once live is set; a post let in earlier would find the registry down and be
    // dropped.
    gPostsAccepted.store(true, std::memory_order_seq_cst);
    seam::setEventServices(&kThreadEvents);
    return 0;
}

void callbackModuleStop() {
    gPostsAccepted.store(false, std::memory_order_seq_cst);
    // A post raises the counter and then reads the flag, while stop clears the flag and then reads
    // the counter. With sequentially consistent order, either the post sees the gate closed or
    // this loop sees the post. Calling stop from a completion that runs inside callbackQueue would
    // wait forever on that very post.
    while (gPostsInFlight.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    seam::setEventServices(nullptr);
    CallbackRegistration *removed = nullptr;
    CallbackEvent *dropped = nullptr;
    {
        QueueLock lock;
        unlinkEverywhere(removed, [](const CallbackRegistration *) { return true; });
        // Taken before the state block is released, as the queue is reachable only through it.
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
    // Widening through intptr_t keeps the handle's value, so dispatch can turn the event's target
    // back into the same integer.
    void *target = reinterpret_cast<void *>(static_cast<intptr_t>(socketHandle));
    // A null function removes the calling thread's and the thread-less registrations for this
    // handle and id.
    if (function == nullptr) {
        return callbackUnregister(kDeviceSocket, kSocketCallbackIdCount, callbackId, nullptr, target);
    }
    return callbackRegisterForTarget(kDeviceSocket, kSocketCallbackIdCount, callbackId, function, userData, true,
                                     target);
}

// The Callbacks module's row.
extern const DeviceModuleOps kCallbacksModule{callbackModuleStart, callbackModuleStop};
