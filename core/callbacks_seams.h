#pragma once
// Narrow links from the event queue and the timers to the modules around them (thread records, wakes,
// thread-local slots, the device core, error slots, the API lock, the loader heap, the system allocator and
// the performance counter). Each function carries the name its owner gives it; the bodies in
// callbacks_seams.cpp are small stand-ins until those modules are wired in, after which they forward.

#include <cstddef>
#include <cstdint>

struct ThreadRecord;  // the thread module's record of a runtime thread; only ever handled by pointer here

namespace callback_seams {

// ---- thread module
ThreadRecord* threadGetCurrentRecord();
// Wakes `target` (a thread record) and every thread waiting in a yield-until-event; a null target wakes only
// the latter.
void threadWakeThreads(ThreadRecord* target);
// The yield's wake: as threadWakeThreads, done only while the application main runs.
void deviceWakeThread(ThreadRecord* target);
int32_t threadTlsAlloc();
void threadTlsFree(int32_t slot);
void* threadTlsGetValue(int32_t slot);
void threadTlsSetValue(int32_t slot, void* value);

// ---- device core
bool deviceModuleIsUp(uint32_t mask);
bool deviceMainRunning();
void deviceAppVersion(uint8_t* major, uint8_t* minor);
// The device core's start-time fields: the last yield time and the last timer-dispatch time.
void deviceSetStartTimes(int64_t ms);
void moduleStateClaim(int32_t blockNumber, void* block, size_t size);
void moduleStateRelease(int32_t blockNumber, void* block, size_t size);

// ---- error slots
int32_t errorRecord(uint32_t device, int32_t code, int32_t severity);
int32_t errorGetAndClear(uint32_t device);
void errorRecordingSuspend();
void errorRecordingResume();

// ---- the calling thread's platform-call state, saved around application callbacks
struct CallState {
    bool present = false;  // the thread has a ThreadApiState
    uint8_t inYield = 0;
    void* currentFunction = nullptr;
};
// Fills `saved` and clears the in-yield flag; false (and nothing saved) on a thread without a state record.
bool callStateSaveAndClear(CallState& saved);
// Looks the record up again, so a thread whose record went away while the callback ran is left alone.
void callStateRestore(const CallState& saved);

// ---- API lock
bool apiLockHeldByCurrentThread();
void traceCallbackEnter();  // releases the API lock before application code runs
void traceCallbackLeave();  // retakes it afterwards

// ---- memory
void* loaderHeapAlloc(size_t size);  // zeroed block or null
void loaderHeapFree(void* address);
void* qorMallocOS(size_t size, bool report);
void qorFreeOS(void* address);

// ---- performance counter
int64_t queryPerformanceCounter();
int64_t queryPerformanceFrequency();

}  // namespace callback_seams

// Controls of the stand-ins above, for tests and benchmarks only.
namespace callback_seams::testing {

ThreadRecord* fakeThreadCreate();
void fakeThreadDestroy(ThreadRecord* record);
// Makes the calling thread a runtime thread with `record` (null: a thread the runtime does not know), with a
// fresh platform-call state whose error-recording depth is 1.
void fakeThreadBindCurrent(ThreadRecord* record);
uint64_t fakeWakeCount(ThreadRecord* record);
// Waits until `record` has been woken since the last wait, or the time runs out; true when woken.
bool fakeThreadWaitWoken(ThreadRecord* record, int32_t timeoutMs);
// Wakes seen while the calling thread held the event-queue lock (must stay 0).
uint64_t fakeWakesUnderQueueLock();

void setModulesRunning(uint32_t mask);  // the whole running mask
void setMainRunning(bool running);
void setAppVersion(uint8_t major, uint8_t minor);
int64_t deviceStartTime();

// The loader-heap stand-in fails every allocation after `count` more succeed; -1 never fails.
void setLoaderHeapFailAfter(int64_t count);
int64_t loaderHeapLiveBlocks();

// The API-lock stand-in: a mutex that knows its holder.
void apiLockAcquire();
void apiLockRelease();

// The severity stored beside the calling thread's code of `device` (0-25).
int32_t errorSeverity(uint32_t device);

// The calling thread's current-function and in-yield fields.
void setCallState(uint8_t inYield, void* currentFunction);
CallState currentCallState();

}  // namespace callback_seams::testing
