#pragma once

// The thread core module: its state block (the thread, lock and semaphore pools) and its globals.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/api/api_module_state.h"
#include "core/threads/thread_locks.h"
#include "core/threads/thread_records.h"
#include "core/threads/thread_semaphores.h"

// Claims a slot of a pool with a rotating start: the first free slot from start onwards is taken, and
// the start then moves on by one (not to the slot found). -1 when the pool is full.
int32_t poolClaimSlot(std::atomic<uint8_t> *used, int32_t size, int32_t &start);

struct ThreadCoreState {
    // Guarded by the table lock (claims and frees); read without it through the atomics.
    std::atomic<uint8_t> threadUsed[kThreadPoolSize];
    ThreadRecord threads[kThreadPoolSize];
    int32_t threadStart = 0;
    // Guarded by the lock pool's mutex.
    std::atomic<uint8_t> lockUsed[kLockPoolSize];
    LockRecord locks[kLockPoolSize];
    int32_t lockStart = 0;
    // Guarded by the semaphore pool's mutex.
    std::atomic<uint8_t> semUsed[kSemaphorePoolSize];
    SemaphoreRecord sems[kSemaphorePoolSize];
    int32_t semStart = 0;
};

struct ThreadCoreGlobals {
    std::atomic<bool> running{false};
    LockObject *tableLock = nullptr;
    std::atomic<int32_t> liveCount{0};
    std::thread::id mainThread{};
    std::atomic<bool> shutdownExit{false};
    // Stop-the-world: the request count is sequentially consistent, as are the parked marks.
    std::atomic<int32_t> stopRequests{0};
    HANDLE parkedSemaphore = nullptr;
    HANDLE threadExitSemaphore = nullptr;
    // The resume generation: bumped and broadcast by each resume that lowers the request to 0.
    std::mutex resumeMutex;
    std::condition_variable resumeCv;
    uint64_t resumeGeneration = 0; // guarded by resumeMutex
    // Orders the pause request against the stop request it becomes (front end against last pauser).
    std::mutex pauseMutex;
    int32_t infoSlot = -1;
    std::atomic<int32_t> callbackCounter{0};
    std::mutex lockPoolMutex;
    std::mutex semPoolMutex;
};

ThreadCoreState &threadCoreState();
ThreadCoreGlobals &threadCoreGlobals();
bool threadCoreRunning();

int32_t threadCoreStart();
void threadCoreStop();

// RAII for the table lock (waits without limit).
class TableLockGuard {
public:
    TableLockGuard();
    ~TableLockGuard();
    TableLockGuard(const TableLockGuard &) = delete;
    TableLockGuard &operator=(const TableLockGuard &) = delete;
};
