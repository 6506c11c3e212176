/*
 * Checks that the lock is recursive for its owner, shuts out other threads, and becomes free only
 * when the outermost guard ends.
 */
#include "core/threads/thread_critical_section.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Asks from a new thread, since the owner could enter again and learn nothing. A successful entry
// is undone at once, and the join makes the result visible before it is read.
bool enterableElsewhere(CriticalSectionLock &lock) {
    bool entered = false;
    std::thread other([&] {
        entered = lock.tryEnter();
        if (entered)
            lock.leave();
    });
    other.join();
    return entered;
}

TEST(CriticalSectionLock, GuardsNestAndReleaseOnScopeExit) {
    CriticalSectionLock lock;
    {
        CriticalSectionGuard outer(lock);
        {
            CriticalSectionGuard inner(lock); // recursive: the owner enters again
            EXPECT_FALSE(enterableElsewhere(lock));
        }
        // Two entries need two leaves, so the end of the inner guard must not free the lock.
        EXPECT_FALSE(enterableElsewhere(lock));
    }
    EXPECT_TRUE(enterableElsewhere(lock));
}

} // namespace
