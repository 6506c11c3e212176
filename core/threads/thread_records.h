#pragma once

// Runtime threads: the thread records, the qorThread extension's thread members, attach and detach,
// the trampoline, exit, exit requests and joins.

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/threads/thread_seams.h"

constexpr int32_t kThreadPoolSize = 128;
constexpr int32_t kThreadHandleBase = 4000;
constexpr int32_t kThreadExtensionMembers = 19;
constexpr int32_t kEnqueueCallbackCounterMax = 0xFFFFFF;
constexpr int32_t kEnqueueCallbackIdCount = 0x7FFFFFFF;

// Error codes of the qorThread extension.
enum ThreadError : int32_t {
    kThreadErrBadArgument = 1,
    kThreadErrExitAlreadyRequested = 3,
    kThreadErrJoinFailed = 9,
    kThreadErrLockTimeout = 1000,
    kThreadErrLockOwnership = 1001,
};

using ThreadFn = int32_t (*)(void *arg);
using ThreadExitFn = int32_t (*)(void *systemData, void *userData);

struct ThreadInfoBlock;

// One runtime thread. The flags are atomics because other threads read them without the API lock
// (stop-the-world counts, wakes, the shutdown wait); platformThread, beingJoined and info are guarded
// by the table lock.
struct ThreadRecord {
    std::thread *platformThread = nullptr; // null for the main thread, which is not ours to join
    std::atomic<std::thread::id> threadId{};
    std::atomic<uint8_t> detached{0};
    std::atomic<uint8_t> exitRequested{0};
    std::atomic<uint8_t> exitUnderWay{0};
    std::atomic<uint8_t> ended{0};
    std::atomic<uint8_t> parked{0};
    // Set while the thread blocks in an application lock or semaphore wait, a join or an extension's
    // blocking section: such a thread cannot take its pause callbacks, so it counts as paused.
    std::atomic<uint8_t> blockedInWait{0};
    bool beingJoined = false;
    std::atomic<int32_t> exitValue{0};
    ThreadExitFn exitFn = nullptr;
    std::atomic<ThreadInfoBlock *> info{nullptr};

    void reset();
};

struct ThreadInfoBlock {
    ThreadRecord *record = nullptr;
    seam::ApiState *apiState = nullptr;
    // The resume generation this thread will wait past when it parks for a pause.
    uint64_t resumeSample = 0;
    bool resumeSampled = false;
};

struct ThreadStartRecord {
    ThreadRecord *record;
    ThreadFn fn;
    void *arg;
    int32_t stackSize;
    int32_t value;
};

// ---- runtime functions ----
ThreadRecord *threadGetCurrentRecord();
ThreadInfoBlock *threadCurrentInfo();
void threadInfoCacheReset(); // the module's start and stop
int32_t threadIdFromRecord(const ThreadRecord *record);
ThreadRecord *threadRecordFromHandle(int32_t handle); // null for a bad handle
bool threadIsMainThread();
void threadAttachCurrent(ThreadRecord *record);
void threadDetachModules();
void threadExitCurrent(int32_t exitValue);
void threadExitAll(bool askOthers, int32_t exitValue);
int32_t threadRequestExitRecord(ThreadRecord *record);
void threadRequestAllExit();
int32_t threadJoinRecord(ThreadRecord *record, int32_t *exitValue);
void threadFreeRecord(ThreadRecord *record);
// The entry hook's part: a thread asked to exit, whose exit is not yet under way, ends here.
void threadExitIfRequested();
void threadSleep(int32_t ms);

// ---- members of the qorThread extension ----
int32_t qorThreadMember0();
int32_t qorThreadGetError();
int32_t qorThreadGetCount();
int32_t qorThreadCreate(ThreadFn fn, void *arg, ThreadExitFn exitFn, int32_t stackSize, int32_t value);
int32_t qorThreadGetCurrent();
void qorThreadExit(int32_t exitValue); // returns only when refused
int32_t qorThreadDetach(int32_t handle);
int32_t qorThreadJoin(int32_t handle, int32_t *exitValue);
int32_t qorThreadRequestExit(int32_t handle);
int32_t qorThreadEnqueueCallback(int32_t handle, seam::CallbackFn fn, void *userData);

int32_t qorThreadInit(); // the extension's start: 1 when threads are unavailable
void qorThreadStop();

// The table in member order, and its flags table (read by nobody).
extern void *const qorThreadExtensionTable[kThreadExtensionMembers];
extern const intptr_t qorThreadExtensionFlags[kThreadExtensionMembers];

// The extension's name hash: its error slot and its callbacks' device number.
uint32_t threadExtensionHash();
void threadError(int32_t code, int32_t severity);
