/*
 * Checks which holds of an SRW lock can coexist by taking it on the test's thread and probing it
 * with non-blocking tries from a second thread.
 */
#include "platform/win32/srw_lock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Probe {
    bool exclusive;
    bool shared;
};

// A successful try is released at once, so the exclusive probe does not spoil the shared one and
// the lock is left as it was found.
Probe probeFromAnotherThread(SRWLOCK *lock) {
    Probe p{};
    std::thread other([&] {
        p.exclusive = TryAcquireSRWLockExclusive(lock) != 0;
        if (p.exclusive)
            ReleaseSRWLockExclusive(lock);
        p.shared = TryAcquireSRWLockShared(lock) != 0;
        if (p.shared)
            ReleaseSRWLockShared(lock);
    });
    // The thread writes p by reference, so it must end before p is read.
    other.join();
    return p;
}

TEST(SrwLock, ReadersShareWritersExclude) {
    SRWLOCK lock = SRWLOCK_INIT;
    Probe free = probeFromAnotherThread(&lock);
    EXPECT_TRUE(free.exclusive);
    EXPECT_TRUE(free.shared);

    AcquireSRWLockShared(&lock);
    AcquireSRWLockShared(&lock);
    Probe read = probeFromAnotherThread(&lock);
    EXPECT_FALSE(read.exclusive);
    EXPECT_TRUE(read.shared);
    ReleaseSRWLockShared(&lock);
    EXPECT_FALSE(probeFromAnotherThread(&lock).exclusive); // one reader left
    ReleaseSRWLockShared(&lock);

    AcquireSRWLockExclusive(&lock);
    Probe written = probeFromAnotherThread(&lock);
    EXPECT_FALSE(written.exclusive);
    EXPECT_FALSE(written.shared);
    ReleaseSRWLockExclusive(&lock);
    EXPECT_TRUE(probeFromAnotherThread(&lock).exclusive);
}

} // namespace
