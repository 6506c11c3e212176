#pragma once
// The event queue's and the timers' links to the rooms below them: the thread module (records, wakes,
// thread-local slots), the loader heap and the system allocator. Each function carries the name its owner gives
// it and forwards to it; tests of the event queue can put small stand-ins in front (fake thread records, a
// counting heap) through the controls below.

#include <cstddef>
#include <cstdint>

struct ThreadRecord; // the thread module's record of a runtime thread; only ever handled by pointer here

namespace callback_seams {

// ---- thread module
ThreadRecord *threadGetCurrentRecord();
// Wakes `target` (a thread record) and every thread waiting in a yield-until-event; a null target wakes only
// the latter.
void threadWakeThreads(ThreadRecord *target);
// The yield's wake: as threadWakeThreads, done only while the application main runs.
void deviceWakeThread(ThreadRecord *target);
int32_t threadTlsAlloc();
void threadTlsFree(int32_t slot);
void *threadTlsGetValue(int32_t slot);
void threadTlsSetValue(int32_t slot, void *value);

// ---- memory
void *loaderHeapAlloc(size_t size); // zeroed block or null
void loaderHeapFree(void *address);
void *qorMallocOS(size_t size, bool report);
void qorFreeOS(void *address);

// ---- performance counter (kept apart: its Win32 header and the time-zone one define the same base types)
int64_t queryPerformanceCounter();
int64_t queryPerformanceFrequency();

} // namespace callback_seams

// Controls of the stand-ins above, for tests and benchmarks only.
namespace callback_seams::testing {

// The event tests run the queue over the stand-ins (fake thread records, a counting heap); the runtime uses
// the thread module, the loader heap and the system allocator (the default).
void useStandIns(bool on);

ThreadRecord *fakeThreadCreate();
void fakeThreadDestroy(ThreadRecord *record);
// Makes the calling thread a runtime thread with `record` and gives it a ThreadApiState with error
// recording on; null makes it a thread the runtime does not know (its ThreadApiState goes).
void fakeThreadBindCurrent(ThreadRecord *record);
uint64_t fakeWakeCount(ThreadRecord *record);
// Waits until `record` has been woken since the last wait, or the time runs out; true when woken.
bool fakeThreadWaitWoken(ThreadRecord *record, int32_t timeoutMs);
// Wakes seen while the calling thread held the event-queue lock (must stay 0).
uint64_t fakeWakesUnderQueueLock();

// The loader-heap stand-in fails every allocation after `count` more succeed; -1 never fails.
void setLoaderHeapFailAfter(int64_t count);
int64_t loaderHeapLiveBlocks();
// The system-allocator stand-in fails while set.
void setSystemAllocFails(bool fails);

} // namespace callback_seams::testing
