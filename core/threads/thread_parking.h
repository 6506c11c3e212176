#pragma once

// Parking at safe points, stop-the-world and the shutdown wait.

#include <cstdint>

#include "core/threads/thread_seams.h"

struct ThreadRecord;

constexpr intptr_t kWakeAllThreads = -1;

enum class BlockingKind {
    Wait,  // an application lock or semaphore wait, a join, an extension's blocking section
    Yield, // the wait slice of a yield: the thread still takes its pause callbacks
};

void threadBlockingBegin(BlockingKind kind = BlockingKind::Wait);
void threadBlockingEnd();
void threadPark(bool releaseApiLock);
void threadParkSelf(bool releaseApiLock);
void threadStopTheWorld(int32_t timeoutMs);
void threadResumeWorld();
void threadDrainResume();
int32_t threadCountPauseListeners();
bool threadHasOthers();
bool threadWakeThreads(intptr_t target); // a ThreadRecord* or kWakeAllThreads; true when a wake was given
// Wakes the record's thread for an event posted to it while the application's main runs, and tells a yield
// that waits for events on this thread (a yield-until-event) that it was woken.
void deviceWakeThread(ThreadRecord *record);
void threadHandshakeWait(HANDLE semaphore, int32_t timeoutMs);
void threadShutdownWait();
void threadJoinAllEnded();

// The API lock's blocking hooks: a thread waiting for the API lock is parked meanwhile.
void threadApiLockBlockingBegin();
void threadApiLockBlockingEnd();

// The two halves of threadStopTheWorld, so the pause handling can raise the request under the pause
// mutex and wait outside it.
void threadStopRaise();
void threadStopWait(int32_t timeoutMs);

// RAII bracket of a blocking section.
class BlockingSection {
public:
    explicit BlockingSection(BlockingKind kind = BlockingKind::Wait) { threadBlockingBegin(kind); }
    ~BlockingSection() { threadBlockingEnd(); }
    BlockingSection(const BlockingSection &) = delete;
    BlockingSection &operator=(const BlockingSection &) = delete;
};
