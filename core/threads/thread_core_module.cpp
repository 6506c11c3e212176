/*
 * Holds the single instance of the thread core's pools and globals, and starts and stops them.
 * Start resets the thread pool, creates the table lock and semaphores, enters the calling thread
 * as the main record, then installs the API lock hooks and makes sure this thread holds the API
 * lock. Stop ends the main record first, while the pools and locks still exist, and then takes the
 * rest down. Without a running core, stop does nothing.
 */
#include "core/threads/thread_core_module.h"

#include "core/api/api_module_ops.h"

#include "core/api/api_module_state.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_tls.h"

namespace {
ThreadCoreState gState;
ThreadCoreGlobals gGlobals;
} // namespace

ThreadCoreState &threadCoreState() { return gState; }
ThreadCoreGlobals &threadCoreGlobals() { return gGlobals; }
bool threadCoreRunning() { return gGlobals.running.load(); }

// The load and the store of a flag are separate steps, so callers must hold the pool's guard or
// two of them could claim the same slot.
int32_t poolClaimSlot(std::atomic<uint8_t> *used, int32_t size, int32_t &start) {
    int32_t found = -1;
    for (int32_t i = 0; i < size; ++i) {
        // The sum is taken in 64 bits so that it cannot overflow. With size 4 and start 3 the
        // order is 3, 0, 1, 2.
        int32_t slot = static_cast<int32_t>((static_cast<int64_t>(start) + i) % size);
        if (used[slot].load() == 0) {
            used[slot].store(1);
            found = slot;
            break;
        }
    }
    // With slots 0 and 1 in use and start 0, slot 2 is returned and start becomes 1. A full pool
    // leaves start alone.
    if (found >= 0)
        start = (start + 1) % size;
    return found;
}

TableLockGuard::TableLockGuard() { gGlobals.tableLock->lock(); }
TableLockGuard::~TableLockGuard() { gGlobals.tableLock->unlock(); }

int32_t threadCoreStart() {
    ThreadCoreGlobals &g = gGlobals;
    moduleStateClaimBit(kBlockThreadCore);
    for (int32_t i = 0; i < kThreadPoolSize; ++i) {
        gState.threadUsed[i].store(0);
        gState.threads[i].reset();
    }
    gState.threadStart = 0;
    gState.lockStart = 0;
    gState.semStart = 0;
    // Must exist before the first TableLockGuard below, which dereferences it.
    g.tableLock = lockObjectCreate();
    g.liveCount.store(1);
    g.shutdownExit.store(true);
    g.stopRequests.store(0);
    g.threadExitSemaphore = sysSemaphore::create(0);
    g.infoSlot = threadTlsAlloc();
    g.parkedSemaphore = sysSemaphore::create(0);
    {
        std::lock_guard<std::mutex> lk(g.resumeMutex);
        g.resumeGeneration = 0;
    }
    g.callbackCounter.store(0);
    threadInfoCacheReset();
    g.running.store(true);

    int32_t slot;
    {
        TableLockGuard table;
        slot = poolClaimSlot(gState.threadUsed, kThreadPoolSize, gState.threadStart);
    }
    ThreadRecord &main = gState.threads[slot];
    main.threadId.store(std::this_thread::get_id());
    main.detached.store(1);
    threadAttachCurrent(&main);
    g.mainThread = std::this_thread::get_id();

    apiLockSetBlockingHooks(threadApiLockBlockingBegin, threadApiLockBlockingEnd);
    apiSetStopRequestCheck(threadExitIfRequested);
    // The loader thread holds the API lock from here on.
    if (!apiLockCreate() && !apiLockHeldByCurrentThread())
        apiLockAcquire();
    return 0;
}

void threadCoreStop() {
    ThreadCoreGlobals &g = gGlobals;
    if (!g.running.load())
        return;
    ThreadRecord *main = threadGetCurrentRecord();
    // The main record is ended and freed only if the stopping thread is the one that ran the
    // start.
    if (main != nullptr && main->threadId.load() == g.mainThread) {
        if (!apiLockHeldByCurrentThread())
            apiLockAcquire();
        threadExitCurrent(0);
        threadFreeRecord(main);
    }
    lockPoolClear();
    semaphorePoolClear();
    threadTlsDestroyMap();
    g.running.store(false);
    threadInfoCacheReset();
    sysSemaphore::close(g.parkedSemaphore);
    sysSemaphore::close(g.threadExitSemaphore);
    g.parkedSemaphore = nullptr;
    g.threadExitSemaphore = nullptr;
    lockObjectDestroy(g.tableLock);
    g.tableLock = nullptr;
    // The hooks and the stop check are removed before the API lock is destroyed, so the API side
    // keeps no pointers into a stopped core.
    apiSetStopRequestCheck(nullptr);
    apiLockSetBlockingHooks(nullptr, nullptr);
    apiLockDestroy();
    threadTlsFree(g.infoSlot);
    g.infoSlot = -1;
    g.mainThread = std::thread::id{};
    moduleStateReleaseBit(kBlockThreadCore);
}

// The ThreadCore module's row.
extern const DeviceModuleOps kThreadCoreModule{threadCoreStart, threadCoreStop};
