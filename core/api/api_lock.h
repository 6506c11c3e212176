// The API lock: one process-wide, timed, non-recursive mutex that serialises application threads' platform
// calls against each other and against the loader thread's runtime work. It knows its holder: only the
// holder releases it, and a release by any other thread changes nothing.
#pragma once

#include <cstdint>

// Creates the lock and gives it to the calling thread (the thread-core start on the loader thread).
// Returns false when it exists already (nothing changes then).
bool apiLockCreate();
// Releases the lock when the calling thread holds it, then destroys it. A lock held by another thread is
// left to that thread's release; it is no longer taken by anyone.
void apiLockDestroy();
bool apiLockExists();

// Lock (waiting without limit) / unlock; both do nothing while the lock does not exist.
// A second acquire by the holder does nothing (the lock is not recursive and a self-deadlock helps no one).
void apiLockAcquire();
void apiLockRelease();
// Waits up to milliseconds (0 tries once, negative waits without limit); true when the caller holds it now.
bool apiLockTryAcquireFor(int32_t milliseconds);
bool apiLockHeldByCurrentThread();
// How many releases were refused because the caller did not hold the lock (debug builds also assert).
uint64_t apiLockRefusedReleases();
// Lets tests exercise a refused release in debug builds without the assertion.
void apiLockSetAssertOnRefusedRelease(bool enabled);

// A contended acquire is a blocking section: the thread code brackets it so that a thread stopping the world
// never waits for a thread that is blocked on the lock. Null hooks (the default) do nothing.
using ApiLockBlockingHook = void (*)();
void apiLockSetBlockingHooks(ApiLockBlockingHook begin, ApiLockBlockingHook end);

// Releases the lock for the scope only when the calling thread held it, and retakes it only then.
class ApiLockReleaseScope {
public:
    ApiLockReleaseScope();
    ~ApiLockReleaseScope();
    ApiLockReleaseScope(const ApiLockReleaseScope &) = delete;
    ApiLockReleaseScope &operator=(const ApiLockReleaseScope &) = delete;
    bool released() const { return released_; }

private:
    bool released_;
};

// Release the lock before the runtime calls application code from the event dispatch, retake it after.
// They nest; each leave retakes only what its enter released.
void traceCallbackEnter();
void traceCallbackLeave();

// The sound-output callback thread marks itself; the call hooks do nothing on it.
void apiMarkSoundCallbackThread(bool marked);
bool apiIsSoundCallbackThread();

// The thread code decides whether a thread has been asked to stop; the entry hook calls this after taking
// the lock on a locked call. It ends the thread (and does not return) when it has to. Null: nothing to do.
using ApiStopRequestCheck = void (*)();
void apiSetStopRequestCheck(ApiStopRequestCheck check);

// The call hooks that the application's call glue runs around each platform call (entries 436 and 435).
// With a non-zero lock flag the entry hook takes the lock and the exit hook releases it; a locked call made
// while the thread holds the lock already leaves it held (its exit hook releases only what its entry took).
extern "C" {
void qorDeviceApiEnter(uint8_t lockFlag, void *function);
void qorDeviceApiLeave(uint8_t lockFlag);
}
