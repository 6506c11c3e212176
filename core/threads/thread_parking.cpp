/*
 * Lets threads count as stopped while they block or sit at a safe point, so that one thread can
 * halt the others and later let them go. A stop raises a shared request count and waits on a
 * semaphore until no other used record is unmarked. Threads mark themselves in threadBlockingBegin
 * or threadPark and sleep until the resume generation moves, which happens once the count is back
 * at zero. The shutdown wait marks its thread in the same way while it waits for exit signals,
 * then joins the threads that ended detached.
 */
#include "core/threads/thread_parking.h"

#include <vector>

#include "core/api/api_device_numbers.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_records.h"

namespace {

// Above zero while this thread parks, stops the world or retakes the API lock on those paths: the API
// lock's blocking hooks and nested parks then do nothing (a stopper must never park itself).
thread_local int tParkGuard = 0;

// A counter behind it rather than a flag, so the end of an inner guard leaves the outer one in
// force.
struct ParkGuard {
    ParkGuard() { ++tParkGuard; }
    ~ParkGuard() { --tParkGuard; }
    ParkGuard(const ParkGuard &) = delete;
    ParkGuard &operator=(const ParkGuard &) = delete;
};

// False for a thread without an API state. While it is true, threadPark returns at once even with
// a stop pending.
bool handlingPause() {
    seam::ApiState *state = seam::currentApiState();
    return state != nullptr && state->inPauseHandling.load() != 0;
}

// Read under the mutex that threadResumeWorld increments it under. Samples are compared for
// inequality only.
uint64_t resumeGeneration() {
    ThreadCoreGlobals &g = threadCoreGlobals();
    std::lock_guard<std::mutex> lk(g.resumeMutex);
    return g.resumeGeneration;
}

// Waits until a resume has moved the generation past the one sampled.
void waitForResume(uint64_t sampled) {
    ThreadCoreGlobals &g = threadCoreGlobals();
    std::unique_lock<std::mutex> lk(g.resumeMutex);
    // The condition is tested before the first sleep, so a resume that came after the sample is
    // not missed: with 4 sampled and the generation already 5, this returns at once.
    g.resumeCv.wait(lk, [&] { return g.resumeGeneration != sampled; });
}

// Parked with the API lock, a thread would keep the stopper from retaking it, so the lock is released while
// parked whether or not the caller asked for it, and retaken after the resume.
void parkUntilResumed(ThreadRecord *record, uint64_t sampled) {
    // Callers hold a ParkGuard, so a wait inside the retaking of the API lock neither parks again
    // nor touches the parked mark.
    bool held = apiLockHeldByCurrentThread();
    if (held)
        apiLockRelease();
    waitForResume(sampled);
    record->parked.store(0);
    if (held)
        apiLockAcquire();
}

// Leaves the present generation in the thread's info block for a later threadParkSelf. A thread
// without an info block keeps no sample.
void sampleResume() {
    if (ThreadInfoBlock *info = threadCurrentInfo()) {
        info->resumeSample = resumeGeneration();
        info->resumeSampled = true;
    }
}

// Reads atomics without the table lock, so the result is a snapshot; threadStopWait counts again
// after each wake. A null self leaves nobody out.
int32_t countUnparkedOthers(const ThreadRecord *self) {
    ThreadCoreState &s = threadCoreState();
    int32_t n = 0;
    for (int32_t i = 0; i < kThreadPoolSize; ++i)
        if (s.threadUsed[i].load() != 0 && &s.threads[i] != self && s.threads[i].parked.load() == 0)
            ++n;
    return n;
}

struct Counts {
    int32_t stillToEnd = 0; // not ended, or not detached
    int32_t running = 0;    // not ended
};

// The caller's own record is included, which is why threadShutdownWait compares with 1. With one
// thread running, one ended and detached, and one ended but not detached, stillToEnd is 2 and
// running is 1.
Counts countThreads() {
    ThreadCoreState &s = threadCoreState();
    Counts c;
    for (int32_t i = 0; i < kThreadPoolSize; ++i) {
        if (s.threadUsed[i].load() == 0)
            continue;
        const ThreadRecord &r = s.threads[i];
        bool ended = r.ended.load() != 0;
        if (!ended || r.detached.load() == 0)
            ++c.stillToEnd;
        if (!ended)
            ++c.running;
    }
    return c;
}

} // namespace

// Yield leaves blockedInWait clear, so threadCountPauseListeners still expects this thread to take
// its pause callbacks.
void threadApiLockBlockingBegin() {
    if (tParkGuard == 0)
        threadBlockingBegin(BlockingKind::Yield);
}

void threadApiLockBlockingEnd() {
    if (tParkGuard == 0)
        threadBlockingEnd();
}

// The marks are flags and not counters: the end of an inner section also clears those of an outer
// one.
void threadBlockingBegin(BlockingKind kind) {
    ThreadRecord *record = threadGetCurrentRecord();
    if (record == nullptr)
        return;
    if (kind == BlockingKind::Wait)
        record->blockedInWait.store(1);
    // The mark is stored before the count is read, while a stopper raises the count before it
    // reads the marks. So either the stopper counts this thread as parked or this thread posts the
    // semaphore.
    record->parked.store(1);
    if (threadCoreGlobals().stopRequests.load() > 0)
        sysSemaphore::release(threadCoreGlobals().parkedSemaphore);
}

void threadBlockingEnd() {
    ThreadRecord *record = threadGetCurrentRecord();
    if (record == nullptr)
        return;
    record->blockedInWait.store(0);
    // The mark is cleared before the request is checked: a stopper that counted this thread as parked
    // before the clear is then seen here, and one that raised its request after the check counts it
    // as running and waits for its next safe point.
    record->parked.store(0);
    if (!handlingPause())
        threadPark(apiLockHeldByCurrentThread());
}

// The safe point, which returns at once when no stop is pending. It loops because a new stop may
// be raised between the resume and this thread's wake; the thread then marks itself again and
// waits on a fresh sample.
void threadPark(bool releaseApiLock) {
    (void)releaseApiLock;
    if (handlingPause() || tParkGuard > 0)
        return;
    ParkGuard guard;
    ThreadRecord *record = threadGetCurrentRecord();
    if (record == nullptr)
        return;
    ThreadCoreGlobals &g = threadCoreGlobals();
    for (;;) {
        // Sampled before the count is read: a resume that lowers the count after this read also
        // moves the generation past the sample, so the wait below cannot miss it.
        uint64_t sampled = resumeGeneration();
        if (g.stopRequests.load() <= 0)
            return;
        // A mark that is already set shows in the stopper's count without another signal.
        if (record->parked.load() == 0) {
            record->parked.store(1);
            if (g.stopRequests.load() > 0)
                sysSemaphore::release(g.parkedSemaphore);
        }
        parkUntilResumed(record, sampled);
    }
}

// Parks without looking at the request count, unlike threadPark, so the caller must know that a
// resume is to come.
void threadParkSelf(bool releaseApiLock) {
    (void)releaseApiLock; // released whenever held, as in threadPark
    ThreadRecord *record = threadGetCurrentRecord();
    ThreadInfoBlock *info = threadCurrentInfo();
    if (record == nullptr || info == nullptr)
        return;
    ParkGuard guard;
    // The kept sample covers a resume that came before the park. Sampled at 7 with the generation
    // now 8, the wait ends at once; a fresh sample of 8 would sleep until 9.
    uint64_t sampled = info->resumeSampled ? info->resumeSample : resumeGeneration();
    // Used once, or a later park would compare with an old generation and fall straight through.
    info->resumeSampled = false;
    if (record->parked.load() == 0)
        threadBlockingBegin(BlockingKind::Yield);
    parkUntilResumed(record, sampled);
}

// Requests are counted, so two overlapping stops need two resumes before the parked threads wake.
void threadStopRaise() {
    threadCoreGlobals().stopRequests.fetch_add(1);
    sampleResume();
}

// Returns when the others are parked, when the requests were taken back or when the time is up,
// without telling which. After a timeout the request is still raised and needs its resume.
void threadStopWait(int32_t timeoutMs) {
    ParkGuard guard;
    ThreadCoreGlobals &g = threadCoreGlobals();
    ThreadRecord *self = threadGetCurrentRecord();
    int64_t deadline = seam::timerGetMs() + timeoutMs;
    while (g.stopRequests.load() > 0) {
        if (countUnparkedOthers(self) == 0)
            return;
        // A running thread may need the API lock to reach its next safe point, so it is not held
        // during the wait.
        ApiLockReleased released;
        if (timeoutMs < 0) {
            sysSemaphore::wait(g.parkedSemaphore, -1);
        } else {
            // Worked out again each round: with a timeout of 100 and a wake after 30 ms, the next
            // wait gets 70. A leftover signal therefore costs one recount and does not extend the
            // deadline.
            int64_t left = deadline - seam::timerGetMs();
            if (left <= 0)
                return;
            sysSemaphore::wait(g.parkedSemaphore, left);
        }
    }
}

void threadStopTheWorld(int32_t timeoutMs) {
    if (!threadCoreRunning())
        return;
    threadStopRaise();
    threadStopWait(timeoutMs);
}

// Takes back one request, and only the step from 1 to 0 wakes anyone; from 2 the count drops to 1
// and the threads stay parked. A count already at 0 still moves the generation, which frees
// threads in threadParkSelf.
void threadResumeWorld() {
    if (!threadCoreRunning())
        return;
    ThreadCoreGlobals &g = threadCoreGlobals();
    int32_t count = g.stopRequests.load();
    for (;;) {
        if (count < 0)
            return;
        if (count == 0)
            break;
        // A failed exchange reloads count, so the tests above run again on the new value.
        if (g.stopRequests.compare_exchange_weak(count, count - 1)) {
            if (count - 1 != 0)
                return;
            break;
        }
    }
    {
        // Moved after the count is lowered, so a thread woken in threadPark reads zero and leaves
        // its loop.
        std::lock_guard<std::mutex> lk(g.resumeMutex);
        ++g.resumeGeneration;
    }
    g.resumeCv.notify_all();
}

// A new sample makes the next threadParkSelf disregard the resumes up to now.
void threadDrainResume() { sampleResume(); }

int32_t threadCountPauseListeners() {
    if (!threadCoreRunning())
        return 0;
    ThreadCoreState &s = threadCoreState();
    int32_t n = 0;
    // Info blocks are deleted and their API states cleared under this lock, so both stay valid
    // during the scan.
    TableLockGuard table;
    for (int32_t i = 0; i < kThreadPoolSize; ++i) {
        if (s.threadUsed[i].load() == 0)
            continue;
        ThreadRecord *r = &s.threads[i];
        ThreadInfoBlock *info = r->info.load();
        if (r->ended.load() != 0 || info == nullptr || info->apiState == nullptr)
            continue;
        // A thread blocked in an application wait cannot take its callbacks until it returns; it
        // parks then, so it counts as paused.
        if (info->apiState->parkedForPause.load() != 0 || r->blockedInWait.load() != 0)
            continue;
        // A thread with several of these registrations counts once.
        if (seam::callbackIsRegistered(kDeviceCore, kDeviceCallbackPause, r) ||
            seam::callbackIsRegistered(kDeviceCore, kDeviceCallbackResume, r) ||
            seam::callbackIsRegistered(kDeviceGL, 0, r) || seam::callbackIsRegistered(kDeviceGL, 1, r))
            ++n;
    }
    return n;
}

bool threadHasOthers() { return threadCoreGlobals().liveCount.load() > 1; }

bool threadWakeThreads(intptr_t target) {
    if (!threadCoreRunning())
        return false;
    ThreadCoreState &s = threadCoreState();
    bool woke = false;
    TableLockGuard table;
    for (int32_t i = 0; i < kThreadPoolSize; ++i) {
        if (s.threadUsed[i].load() == 0)
            continue;
        ThreadRecord *r = &s.threads[i];
        ThreadInfoBlock *info = r->info.load();
        if (info == nullptr || r->ended.load() != 0 || info->apiState == nullptr)
            continue;
        seam::ApiState *state = info->apiState;
        bool waiting = state->yieldUntilEventDepth.load() != 0;
        // Set before the semaphore is released, so the thread finds it when it comes out of its
        // wait. This happens whatever the target is.
        if (waiting)
            state->woken.store(1);
        if (state->wakeSemaphore != nullptr &&
            (target == kWakeAllThreads || target == reinterpret_cast<intptr_t>(r) || waiting)) {
            if (sysSemaphore::releaseUnlessSignalled(state->wakeSemaphore))
                woke = true;
        }
    }
    return woke;
}

// Signals left after a successful wait are drained, or the next handshake would pass at once. A
// timeout drains nothing.
void threadHandshakeWait(HANDLE semaphore, int32_t timeoutMs) {
    if (semaphore == nullptr)
        return;
    if (sysSemaphore::wait(semaphore, timeoutMs < 0 ? -1 : timeoutMs))
        sysSemaphore::drain(semaphore);
}

void threadShutdownWait() {
    if (!threadCoreRunning())
        return;
    ThreadCoreGlobals &g = threadCoreGlobals();
    ThreadRecord *self = threadGetCurrentRecord();
    if (g.shutdownExit.load())
        threadRequestAllExit();
    for (;;) {
        if (countThreads().stillToEnd <= 1)
            break;
        // Drained before the recount: an exit marks itself ended before it signals, so an exit
        // whose signal is lost here is already in the count, and a later one still wakes the wait.
        sysSemaphore::drain(g.threadExitSemaphore);
        Counts c = countThreads();
        // The other threads have ended but were not detached, as with running 1 and stillToEnd 3.
        // The request detaches and frees them, since no running thread is left among them to do
        // it.
        if (c.running == 1 && c.stillToEnd > 1)
            threadRequestAllExit();
        if (countThreads().stillToEnd <= 1)
            break;
        {
            ApiLockReleased released;
            if (self != nullptr) {
                // Marked by hand so that a stop by another thread need not wait for this one. It
                // is cleared before the park check below, in the order threadBlockingEnd uses.
                self->parked.store(1);
                if (g.stopRequests.load() > 0)
                    sysSemaphore::release(g.parkedSemaphore);
            }
            sysSemaphore::wait(g.threadExitSemaphore, -1);
            if (self != nullptr) {
                self->parked.store(0);
                if (!handlingPause())
                    threadPark(false);
            }
        }
        c = countThreads();
        if (c.running == 1 && c.stillToEnd > 1)
            threadRequestAllExit();
    }
    threadJoinAllEnded();
}

void threadJoinAllEnded() {
    if (!threadCoreRunning())
        return;
    ThreadCoreState &s = threadCoreState();
    ThreadRecord *self = threadGetCurrentRecord();
    for (;;) {
        ThreadRecord *found = nullptr;
        {
            // The lock covers the choice only. An ending thread takes it in threadDetachModules
            // after marking itself ended, so holding it over the join would deadlock.
            TableLockGuard table;
            for (int32_t i = 0; i < kThreadPoolSize && found == nullptr; ++i) {
                ThreadRecord *r = &s.threads[i];
                if (s.threadUsed[i].load() != 0 && r != self && r->detached.load() != 0 && r->ended.load() != 0 &&
                    !r->beingJoined && r->platformThread != nullptr) {
                    r->beingJoined = true;
                    found = r;
                }
            }
        }
        if (found == nullptr)
            return;
        std::thread *platform = nullptr;
        {
            TableLockGuard table;
            platform = found->platformThread;
        }
        {
            ApiLockReleased released;
            BlockingSection blocking;
            if (platform != nullptr && platform->joinable())
                platform->join();
        }
        // The live count is not touched, because a thread detached before its end was counted down
        // by its own exit.
        threadFreeRecord(found);
    }
}

void deviceWakeThread(ThreadRecord *record) {
    if (deviceCoreState().applicationMainRunning.load() == 0)
        return;
    // threadWakeThreads flags waiting threads too, but returns early when the thread core is not
    // running.
    seam::ApiState *state = seam::currentApiState();
    if (state != nullptr && state->yieldUntilEventDepth.load() != 0)
        state->woken.store(1);
    threadWakeThreads(reinterpret_cast<intptr_t>(record));
}
