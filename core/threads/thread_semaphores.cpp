/*
 * Hands out system semaphores as integer handles, each naming a slot in a fixed pool. The pool
 * mutex guards claiming, looking up and freeing slots, while waits and posts run outside it on a
 * shared reference, so a blocked waiter does not hold up the pool. Creation returns 0 on failure;
 * the other handle calls return 0 on success and 1 on failure.
 */
#include "core/threads/thread_semaphores.h"

#include "core/threads/thread_core_module.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"
#include "platform/win32/semaphore.h"

namespace {

SemaphoreRecord *recordFromHandle(int32_t handle) {
    // Unsigned subtraction lets one comparison reject both ends: 6003 gives slot 3, while 5999
    // wraps to 4294967295. Callers hold the pool mutex.
    uint32_t slot = static_cast<uint32_t>(handle) - static_cast<uint32_t>(kSemaphoreHandleBase);
    if (!threadCoreRunning() || slot >= static_cast<uint32_t>(kSemaphorePoolSize) ||
        threadCoreState().semUsed[slot].load() == 0)
        return nullptr;
    return &threadCoreState().sems[slot];
}

std::shared_ptr<void> semaphoreFromHandle(int32_t handle) {
    std::lock_guard<std::mutex> g(threadCoreGlobals().semPoolMutex);
    SemaphoreRecord *r = recordFromHandle(handle);
    if (r == nullptr || !r->semaphore) {
        threadError(kThreadErrBadArgument, 2);
        return nullptr;
    }
    return r->semaphore;
}

} // namespace

int32_t qorThreadSemCreate(int32_t initialCount) {
    if (!threadCoreRunning())
        return 0;
    if (initialCount < 0) {
        threadError(kThreadErrBadArgument, 1);
        return 0;
    }
    ThreadCoreState &s = threadCoreState();
    std::lock_guard<std::mutex> g(threadCoreGlobals().semPoolMutex);
    int32_t slot = poolClaimSlot(s.semUsed, kSemaphorePoolSize, s.semStart);
    if (slot < 0)
        return 0;
    HANDLE h = sysSemaphore::create(initialCount);
    if (h == nullptr) {
        // Gives the claimed slot back, or it would stay used with no semaphore behind it.
        s.semUsed[slot].store(0);
        return 0;
    }
    s.sems[slot].semaphore = std::shared_ptr<void>(h, sysSemaphore::close);
    return kSemaphoreHandleBase + slot;
}

int32_t qorThreadSemDestroy(int32_t handle) {
    std::lock_guard<std::mutex> g(threadCoreGlobals().semPoolMutex);
    SemaphoreRecord *r = recordFromHandle(handle);
    if (r == nullptr) {
        threadError(kThreadErrBadArgument, 2);
        return 1;
    }
    // Drops only the pool's reference; a thread still waiting keeps the handle open until its wait
    // returns, and is not woken by this.
    r->semaphore.reset();
    threadCoreState().semUsed[handle - kSemaphoreHandleBase].store(0);
    return 0;
}

int32_t qorThreadSemWait(int32_t handle, uint32_t timeoutMs) {
    std::shared_ptr<void> sem = semaphoreFromHandle(handle);
    if (!sem)
        return 1;
    bool signalled;
    {
        // Leaving the scope undoes these in reverse order: the blocking section ends first, then
        // the API lock is retaken if it was held.
        ApiLockReleased released;
        BlockingSection blocking;
        signalled =
            sysSemaphore::wait(sem.get(), timeoutMs == kSemaphoreWaitForever ? -1 : static_cast<int64_t>(timeoutMs));
    }
    return signalled ? 0 : 1;
}

int32_t qorThreadSemPost(int32_t handle) {
    std::shared_ptr<void> sem = semaphoreFromHandle(handle);
    if (!sem)
        return 1;
    if (!sysSemaphore::release(sem.get())) {
        threadError(kThreadErrBadArgument, 1);
        return 1;
    }
    return 0;
}

int32_t qorThreadSemGetValue(int32_t handle, int32_t *value) {
    std::shared_ptr<void> sem = semaphoreFromHandle(handle);
    if (!sem)
        return 1;
    if (value == nullptr) {
        threadError(kThreadErrBadArgument, 1);
        return 1;
    }
    // The count is read by taking one signal and putting it back: from 3 the take leaves 2, the
    // release reports 2 as previous, and the result is 3.
    if (sysSemaphore::tryTake(sem.get())) {
        LONG previous = 0;
        ReleaseSemaphore(sem.get(), 1, &previous);
        *value = previous + 1;
    } else {
        *value = 0;
    }
    return 0;
}

void semaphorePoolClear() {
    ThreadCoreState &s = threadCoreState();
    std::lock_guard<std::mutex> g(threadCoreGlobals().semPoolMutex);
    for (int32_t i = 0; i < kSemaphorePoolSize; ++i) {
        s.sems[i].semaphore.reset();
        s.semUsed[i].store(0);
    }
    s.semStart = 0;
}
