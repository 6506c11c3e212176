/*
 * Carries a thread from creation through exit to the reuse of its slot in a fixed pool.
 * qorThreadCreate claims a slot and starts a platform thread that attaches itself, runs the given
 * function and leaves through threadExitCurrent; a join, a detach or a clean-up then frees the
 * record. The table lock guards the ended, detached and beingJoined marks, which decide who frees
 * a record and who counts the thread down. Exit requests are flags that the target acts on itself.
 * The extension's members turn handles into records and report most failures through threadError.
 */
#include "core/threads/thread_records.h"

#include "core/api/api_name_hash.h"

#include <chrono>
#include <system_error>
#include <vector>

#include "core/api/api_thread_exit.h"
#include "core/api/api_thread_local.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_tls.h"

// Only forgets the pointers: platformThread and info must have been freed or taken over before, or
// they leak.
void ThreadRecord::reset() {
    platformThread = nullptr;
    threadId.store(std::thread::id{});
    detached.store(0);
    exitRequested.store(0);
    exitUnderWay.store(0);
    ended.store(0);
    parked.store(0);
    blockedInWait.store(0);
    beingJoined = false;
    exitValue.store(0);
    exitFn = nullptr;
    info.store(nullptr);
}

namespace {

// Meaningful only for a record inside the pool's array.
int32_t slotOf(const ThreadRecord *record) { return static_cast<int32_t>(record - threadCoreState().threads); }

void threadEntry(ThreadStartRecord *start) {
    apiLockAcquire();
    // Attaching takes the table lock, which qorThreadCreate holds until it has stored
    // platformThread. The record is therefore complete before this thread goes on.
    threadAttachCurrent(start->record);
    errorRecordingResume();
    // Copied out because this thread owns the start record and frees it before the function runs,
    // which may leave by an exception.
    ThreadFn fn = start->fn;
    void *arg = start->arg;
    delete start;
    // A thread created while the world is stopped must not run application code until the resume.
    threadPark(true);
    apiLockReleaseIfHeld();
    // Returning from the function is the same as exiting with its result. Application code runs
    // without the API lock.
    int32_t result = fn(arg);
    threadExitCurrent(result);
}

void threadTrampoline(ThreadStartRecord *start) {
    // qorThreadExit and threadExitAll unwind with this exception after the exit work is done. If
    // it left the thread's function, the process would be terminated.
    try {
        threadEntry(start);
    } catch (const ThreadExitException &) {
    }
    // Reached by a return and by an exit alike, once threadExitCurrent no longer needs the
    // thread-local slots.
    threadTlsDestroyMap();
}

// The join itself; the caller has already checked the handle. quiet: no error is recorded (the
// runtime's own clean-up joins).
int32_t joinRecord(ThreadRecord *record, int32_t *exitValue, bool refuseDetached, bool quiet) {
    std::thread *platform = nullptr;
    {
        TableLockGuard table;
        // Set only by qorThreadJoin; threadJoinRecord accepts a detached thread as well.
        if (refuseDetached && record->detached.load() != 0) {
            if (!quiet)
                threadError(kThreadErrBadArgument, 1);
            return 1;
        }
        // A record joined by two threads at once is joined once: the second joiner fails.
        bool self = record->threadId.load() == std::this_thread::get_id();
        // A thread joining itself would wait for its own end. A null platformThread means there is
        // nothing left to join.
        if (record->beingJoined || record->platformThread == nullptr || self) {
            if (!quiet)
                threadError(kThreadErrJoinFailed, 1);
            return 1;
        }
        // Claimed before the lock is given up: from here other joins, detaches and clean-ups leave
        // the record alone.
        record->beingJoined = true;
        platform = record->platformThread;
    }
    bool joined = true;
    {
        // The blocking section is declared last and so ends first: a joiner caught by a stop parks
        // before it retakes the API lock.
        ApiLockReleased released;
        BlockingSection blocking;
        try {
            platform->join();
        } catch (const std::system_error &) {
            joined = false;
        }
    }
    if (!joined) {
        TableLockGuard table;
        // The claim is given back so that a later join can try again.
        record->beingJoined = false;
        if (!quiet)
            threadError(kThreadErrJoinFailed, 1);
        return 1;
    }
    // Read after the join, when the value is final, and before the record is freed, which resets
    // it to 0.
    if (exitValue != nullptr)
        *exitValue = record->exitValue.load();
    // A detached thread counted itself down at its exit. An undetached one leaves that to this
    // join: an exit leaves a count of 3 at 3, and the join makes it 2.
    if (record->detached.load() == 0)
        threadCoreGlobals().liveCount.fetch_sub(1);
    threadFreeRecord(record);
    return 0;
}

// Detach: an ended thread is cleaned up at once, a running one is marked detached.
// Returns the record to free, or null.
ThreadRecord *detachUnderTableLock(ThreadRecord *record) {
    // Called with the table lock held. The returned record must be freed after the lock is given
    // up, because threadFreeRecord may join a thread that still needs the lock for its last steps.
    if (record->ended.load() != 0) {
        // Its exit did not count it down (it was not detached then), and no join will.
        threadCoreGlobals().liveCount.fetch_sub(1);
        record->detached.store(1);
        record->beingJoined = true; // nobody else may join or free it now
        return record;
    }
    // From now on its own exit counts it down, and threadJoinAllEnded frees it later.
    record->detached.store(1);
    return nullptr;
}

} // namespace

uint32_t threadExtensionHash() {
    static const uint32_t hash = nameHashFolded("qorThread");
    return hash;
}

void threadError(int32_t code, int32_t severity) { errorRecord(threadExtensionHash(), code, severity); }

namespace {
// The calling thread's info block, cached beside its thread-local slot. Only the thread itself sets or
// clears its slot; a new epoch at each start and stop of the module invalidates every cache.
std::atomic<uint64_t> gInfoEpoch{1};
QOR_TLS_FAST thread_local ThreadInfoBlock *tInfo = nullptr;
// Starts at 0 against a first epoch of 1, so a new thread's first lookup reads its slot and not
// the empty cache.
QOR_TLS_FAST thread_local uint64_t tInfoEpoch = 0;

// Slot and cache change together, or the next lookup would still return the old block. Null clears
// both.
void setCurrentInfo(ThreadInfoBlock *info) {
    threadTlsSetValue(threadCoreGlobals().infoSlot, info);
    tInfo = info;
    tInfoEpoch = gInfoEpoch.load();
}
} // namespace

void threadInfoCacheReset() { gInfoEpoch.fetch_add(1); }

// Null when the module is not running or the thread was not attached. A null slot is cached as
// well, so an unattached thread reads its slot once for each epoch.
ThreadInfoBlock *threadCurrentInfo() {
    ThreadCoreGlobals &g = threadCoreGlobals();
    if (!g.running.load())
        return nullptr;
    uint64_t epoch = gInfoEpoch.load();
    if (tInfoEpoch != epoch) {
        tInfo = static_cast<ThreadInfoBlock *>(threadTlsGetValue(g.infoSlot));
        tInfoEpoch = epoch;
    }
    return tInfo;
}

ThreadRecord *threadGetCurrentRecord() {
    ThreadInfoBlock *info = threadCurrentInfo();
    return info == nullptr ? nullptr : info->record;
}

// A pointer outside the pool gives -1, like null.
int32_t threadIdFromRecord(const ThreadRecord *record) {
    if (record == nullptr)
        return -1;
    int32_t slot = slotOf(record);
    if (slot < 0 || slot >= kThreadPoolSize)
        return -1;
    return kThreadHandleBase + slot;
}

ThreadRecord *threadRecordFromHandle(int32_t handle) {
    if (!threadCoreRunning())
        return nullptr;
    // The unsigned subtraction folds two range checks into one: a handle one below the base
    // becomes 4294967295 and fails the same test as one that is too large.
    uint32_t slot = static_cast<uint32_t>(handle) - static_cast<uint32_t>(kThreadHandleBase);
    if (slot >= static_cast<uint32_t>(kThreadPoolSize) || threadCoreState().threadUsed[slot].load() == 0)
        return nullptr;
    return &threadCoreState().threads[slot];
}

bool threadIsMainThread() {
    return threadCoreRunning() && std::this_thread::get_id() == threadCoreGlobals().mainThread;
}

// Must run on the thread being attached. The new info block belongs to the record until
// threadFreeRecord deletes it.
void threadAttachCurrent(ThreadRecord *record) {
    auto *info = new ThreadInfoBlock;
    setCurrentInfo(info);
    {
        // Other threads scan info and its API state under this lock, so they see the record before
        // or after the attach and not halfway.
        TableLockGuard table;
        info->record = record;
        record->threadId.store(std::this_thread::get_id());
        record->info.store(info);
        info->apiState = deviceThreadAttach();
    }
    if (deviceModuleIsUp(kModuleTimer))
        seam::timerThreadInit();
    seam::memoryThreadAttach();
}

// Undoes the attach while the thread can still be found: the info block stays, since
// threadExitCurrent looks up the record once more afterwards.
void threadDetachModules() {
    ThreadInfoBlock *info = threadCurrentInfo();
    if (info == nullptr)
        return;
    TableLockGuard table;
    seam::callbackDropThread(info->record);
    seam::memoryThreadDetach();
    if (deviceModuleIsUp(kModuleTimer))
        seam::timerThreadTerminate();
    deviceThreadDetach();
    // Cleared under the same lock as the detach, so that threadWakeThreads and
    // threadCountPauseListeners skip this thread from here on.
    info->apiState = nullptr;
}

// The last work of a thread, done on itself. It returns to its caller, which must then unwind or
// let the thread end, because the record may be freed by others once it is marked ended.
void threadExitCurrent(int32_t exitValue) {
    ThreadCoreGlobals &g = threadCoreGlobals();
    ThreadRecord *record = threadGetCurrentRecord();
    if (record == nullptr)
        return;
    if (record->exitFn != nullptr) {
        ThreadExitFn fn = record->exitFn;
        // Cleared before the call, so an exit function that calls qorThreadExit itself is not run
        // a second time.
        record->exitFn = nullptr;
        ApiLockTaken taken;
        seam::callbackInvokeApplication(fn, nullptr, nullptr);
    }
    if (!apiLockHeldByCurrentThread())
        apiLockAcquire();
    // Stored before the ended mark, so whoever sees the mark finds the final value.
    record->exitValue.store(exitValue);
    {
        // Ended and detached are decided together, so exactly one of exit and detach counts it down.
        TableLockGuard table;
        record->ended.store(1);
        if (record->detached.load() != 0)
            g.liveCount.fetch_sub(1);
    }
    if (deviceCoreState().pauseRequested.load() != 0)
        seam::deviceHandlePause();
    threadDetachModules();
    // Comes after the ended mark, so a shutdown wait woken by it finds this thread ended when it
    // counts.
    sysSemaphore::release(g.threadExitSemaphore);
    apiLockReleaseIfHeld();
    // Parked from here on: a stop-the-world request never waits for an exiting thread.
    threadBlockingBegin(BlockingKind::Yield);
}

// Without a record this reports an error and returns. A created thread finishes its exit work
// first and then unwinds by exception, so destructors on its stack still run; the main thread goes
// back to the loader.
void qorThreadExit(int32_t exitValue) {
    ThreadRecord *record = threadGetCurrentRecord();
    if (record == nullptr) {
        threadError(kThreadErrBadArgument, 1);
        return;
    }
    apiLockReleaseIfHeld();
    if (threadIsMainThread()) {
        // Only the main thread leaves, so threadShutdownWait must not begin by asking the others
        // to exit.
        threadCoreGlobals().shutdownExit.store(false);
        seam::loaderUnwindToLoader();
    }
    threadExitCurrent(exitValue);
    throw ThreadExitException();
}

// Can be called from a thread the runtime does not know: the others are asked if wanted, and the
// call returns.
void threadExitAll(bool askOthers, int32_t exitValue) {
    if (askOthers)
        threadRequestAllExit();
    if (threadGetCurrentRecord() == nullptr)
        return; // not a runtime thread: nothing of ours to end
    apiLockReleaseIfHeld();
    if (threadIsMainThread()) {
        if (!askOthers)
            threadCoreGlobals().shutdownExit.store(false);
        seam::loaderUnwindToLoader();
    }
    threadExitCurrent(exitValue);
    throw ThreadExitException();
}

void threadExitIfRequested() {
    ThreadRecord *record = threadGetCurrentRecord();
    if (record == nullptr || record->exitRequested.load() == 0)
        return;
    // Lets only the first call through. An exit function that comes here again while the exit is
    // under way carries on instead of starting a second one.
    if (record->exitUnderWay.exchange(1) != 0)
        return;
    qorThreadExit(0);
}

int32_t threadRequestExitRecord(ThreadRecord *record) {
    if (record->exitRequested.load() != 0) {
        threadError(kThreadErrExitAlreadyRequested, 1);
        return 1;
    }
    if (record == threadGetCurrentRecord()) {
        threadError(kThreadErrBadArgument, 1);
        return 1;
    }
    // The test above settles nothing between two threads that both pass it; the exchange lets one
    // of them win, and the other gets the error.
    if (record->exitRequested.exchange(1) != 0) {
        threadError(kThreadErrExitAlreadyRequested, 1);
        return 1;
    }
    // The request is only a flag, which the target reads in threadExitIfRequested, so a sleeping
    // target has to be woken to notice it.
    deviceWakeThread(record);
    return 0;
}

void threadRequestAllExit() {
    if (!threadCoreRunning())
        return;
    ThreadRecord *self = threadGetCurrentRecord();
    // Filled under the table lock and worked off after it, because waking takes that lock itself
    // and freeing may wait for a thread that needs it.
    std::vector<ThreadRecord *> toFree;
    std::vector<ThreadRecord *> toAsk;
    {
        TableLockGuard table;
        ThreadCoreState &s = threadCoreState();
        for (int32_t i = 0; i < kThreadPoolSize; ++i) {
            ThreadRecord *r = &s.threads[i];
            // A record being joined is left to its joiner, which frees it.
            if (s.threadUsed[i].load() == 0 || r == self || r->beingJoined)
                continue;
            // Others are detached as well, since no join is expected any more. A running thread is
            // detached and asked, one that has ended goes to toFree, and one asked earlier is only
            // detached.
            if (r->detached.load() == 0) {
                if (ThreadRecord *f = detachUnderTableLock(r)) {
                    toFree.push_back(f);
                    continue;
                }
            }
            if (r->ended.load() == 0 && r->exitRequested.exchange(1) == 0)
                toAsk.push_back(r);
        }
    }
    for (ThreadRecord *r : toAsk)
        deviceWakeThread(r);
    for (ThreadRecord *r : toFree)
        threadFreeRecord(r);
}

int32_t threadJoinRecord(ThreadRecord *record, int32_t *exitValue) {
    return joinRecord(record, exitValue, false, false);
}

// The caller must have claimed the record through beingJoined, so that nobody else frees it at the
// same time.
void threadFreeRecord(ThreadRecord *record) {
    std::thread *platform = nullptr;
    {
        TableLockGuard table;
        platform = record->platformThread;
        record->platformThread = nullptr;
    }
    if (platform != nullptr) {
        if (platform->joinable()) {
            // A thread cannot join itself, and deleting a platform thread that is still joinable
            // would terminate the process, so its own is detached first.
            if (platform->get_id() == std::this_thread::get_id()) {
                platform->detach();
            } else {
                // The thread has ended its work; wait for its last steps so its record can be reused.
                ApiLockReleased released;
                platform->join();
            }
        }
        delete platform;
    }
    TableLockGuard table;
    ThreadInfoBlock *info = record->info.load();
    if (info != nullptr) {
        // When a thread frees its own record, its slot and cache must be cleared before the
        // delete, or the next lookup would return freed memory.
        if (info == threadCurrentInfo())
            setCurrentInfo(nullptr);
        delete info;
    }
    int32_t slot = slotOf(record);
    record->reset();
    // Comes last, because a create may claim the slot once this is zero.
    threadCoreState().threadUsed[slot].store(0);
}

void threadSleep(int32_t ms) {
    // Zero and negative times return at once, without giving up the processor.
    if (ms <= 0)
        return;
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

// ---- members ----

int32_t qorThreadMember0() { return 0; }

int32_t qorThreadGetError() { return errorGetAndClear(threadExtensionHash()); }

// A thread that has ended stays in this count until it is joined or detached.
int32_t qorThreadGetCount() { return threadCoreGlobals().liveCount.load(); }

// Returns a handle, or 0 on failure. A full pool and a failed thread start record no error here.
int32_t qorThreadCreate(ThreadFn fn, void *arg, ThreadExitFn exitFn, int32_t stackSize, int32_t value) {
    if (!threadCoreRunning())
        return 0;
    if (fn == nullptr) {
        threadError(kThreadErrBadArgument, 1);
        return 0;
    }
    // Frees the slots of threads that ended detached before a new one is looked for. It joins
    // them, so it must run before the table lock is taken.
    threadJoinAllEnded();
    ThreadCoreGlobals &g = threadCoreGlobals();
    ThreadCoreState &s = threadCoreState();
    // Held until platformThread is stored. The new thread needs this lock to attach, so it cannot
    // end while its record is half filled.
    TableLockGuard table;
    // Counted before the thread exists, so it finds itself counted; each failure below takes the
    // step back.
    g.liveCount.fetch_add(1);
    if (stackSize == 0)
        stackSize = seam::settingStackSize(); // read, and not applied
    int32_t slot = poolClaimSlot(s.threadUsed, kThreadPoolSize, s.threadStart);
    if (slot < 0) {
        g.liveCount.fetch_sub(1);
        return 0;
    }
    ThreadRecord &record = s.threads[slot];
    record.reset();
    record.exitFn = exitFn;
    auto *start = new ThreadStartRecord{&record, fn, arg, stackSize, value};
    try {
        record.platformThread = new std::thread(threadTrampoline, start);
    } catch (const std::system_error &) {
        // The thread never started, so the start record still belongs to this call and is deleted
        // here. After a successful start the new thread deletes it.
        record.reset();
        s.threadUsed[slot].store(0);
        delete start;
        g.liveCount.fetch_sub(1);
        return 0;
    }
    return kThreadHandleBase + slot;
}

int32_t qorThreadGetCurrent() {
    ThreadRecord *record = threadGetCurrentRecord();
    // A thread without a record gets 0, where threadIdFromRecord would give -1.
    return record == nullptr ? 0 : threadIdFromRecord(record);
}

int32_t qorThreadDetach(int32_t handle) {
    ThreadRecord *record = threadRecordFromHandle(handle);
    if (record == nullptr) {
        threadError(kThreadErrBadArgument, 2);
        return 1;
    }
    ThreadRecord *toFree = nullptr;
    {
        TableLockGuard table;
        // Checked under the table lock, so a detach and a join of the same thread cannot both
        // succeed in claiming it.
        if (record->detached.load() != 0 || record->beingJoined) {
            threadError(kThreadErrBadArgument, 1);
            return 1;
        }
        toFree = detachUnderTableLock(record);
    }
    if (toFree != nullptr)
        threadFreeRecord(toFree);
    return 0;
}

int32_t qorThreadJoin(int32_t handle, int32_t *exitValue) {
    ThreadRecord *record = threadRecordFromHandle(handle);
    if (record == nullptr) {
        threadError(kThreadErrBadArgument, 2);
        return 1;
    }
    return joinRecord(record, exitValue, true, false);
}

int32_t qorThreadRequestExit(int32_t handle) {
    ThreadRecord *record = threadRecordFromHandle(handle);
    if (record == nullptr) {
        threadError(kThreadErrBadArgument, 2);
        return 1;
    }
    return threadRequestExitRecord(record);
}

int32_t qorThreadEnqueueCallback(int32_t handle, seam::CallbackFn fn, void *userData) {
    ThreadRecord *record = threadRecordFromHandle(handle);
    if (record == nullptr) {
        threadError(kThreadErrBadArgument, 2);
        return 1;
    }
    if (fn == nullptr) {
        threadError(kThreadErrBadArgument, 1);
        return 1;
    }
    std::atomic<int32_t> &counter = threadCoreGlobals().callbackCounter;
    int32_t id = counter.load();
    // The id is the value before the step: a counter at 7 gives id 7 and is left at 8, and at the
    // maximum it goes back to 0. A failed exchange reloads id and tries again.
    while (!counter.compare_exchange_weak(id, id >= kEnqueueCallbackCounterMax ? 0 : id + 1)) {
    }
    uint32_t hash = threadExtensionHash();
    if (seam::callbackRegisterForThread(static_cast<int32_t>(hash), kEnqueueCallbackIdCount, id, fn, userData, false,
                                        record) != 0)
        return 1;
    // Posted only after the registration, or there would be no handler for the id. A failed
    // registration posts nothing, though its id is used up.
    seam::callbackPost(static_cast<int32_t>(hash), id, nullptr, 0, true);
    return 0;
}

// Here 0 means that the extension can be used and 1 that it cannot.
int32_t qorThreadInit() {
    if (!threadCoreRunning() || seam::settingThreadsDisabled())
        return 1;
    return 0;
}

void qorThreadStop() {}

// Members are told apart by position, so the order must not change: qorThreadCreate is at index 3.
// The casts drop the signatures, so a caller has to know each member's own.
void *const qorThreadExtensionTable[kThreadExtensionMembers] = {
    reinterpret_cast<void *>(&qorThreadMember0),         reinterpret_cast<void *>(&qorThreadGetError),
    reinterpret_cast<void *>(&qorThreadGetCount),        reinterpret_cast<void *>(&qorThreadCreate),
    reinterpret_cast<void *>(&qorThreadGetCurrent),      reinterpret_cast<void *>(&qorThreadExit),
    reinterpret_cast<void *>(&qorThreadDetach),          reinterpret_cast<void *>(&qorThreadJoin),
    reinterpret_cast<void *>(&qorThreadRequestExit),     reinterpret_cast<void *>(&qorThreadLockCreate),
    reinterpret_cast<void *>(&qorThreadLockDestroy),     reinterpret_cast<void *>(&qorThreadLockAcquire),
    reinterpret_cast<void *>(&qorThreadLockRelease),     reinterpret_cast<void *>(&qorThreadSemCreate),
    reinterpret_cast<void *>(&qorThreadSemDestroy),      reinterpret_cast<void *>(&qorThreadSemWait),
    reinterpret_cast<void *>(&qorThreadSemPost),         reinterpret_cast<void *>(&qorThreadSemGetValue),
    reinterpret_cast<void *>(&qorThreadEnqueueCallback),
};

// One zero for each entry of the table above.
const intptr_t qorThreadExtensionFlags[kThreadExtensionMembers] = {};
