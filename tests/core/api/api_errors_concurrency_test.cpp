/*
 * Checks how error slots behave across threads. Device errors live in slots belonging to the
 * attached thread, so threads neither see nor clear each other's codes, and a thread that was
 * never attached records nothing. An extension's slot is shared by all threads, so there the code
 * and severity must be stored and read as one unit.
 */
#include "core/api/api_errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/core_test_environment.h"

namespace {

TEST(ErrorSlotsConcurrency, EachThreadHasItsOwnSlots) {
    CoreTestEnvironment env;
    errorRecord(kDeviceCore, 11);
    std::atomic<int> otherSaw{-1};
    std::thread other([&] {
        CoreTestEnvironment::attachCurrentThread(1);
        otherSaw = qorDeviceGetError(); // nothing recorded on this thread
        errorRecord(kDeviceCore, 22);
        qorDeviceGetError();
        deviceThreadDetach();
    });
    other.join();
    EXPECT_EQ(otherSaw.load(), 0);
    EXPECT_EQ(qorDeviceGetError(), 11); // the other thread's GetError did not clear this one
}

TEST(ErrorSlotsConcurrency, ThreadWithoutRecordRecordsNothing) {
    CoreTestEnvironment env;
    std::thread other([] {
        errorRecord(kDeviceFile, 4);
        EXPECT_EQ(qorFileGetError(), 0);
    });
    other.join();
    EXPECT_EQ(qorFileGetError(), 0);
}

// A plain pointer is enough: it is set before the writers start and reset only after they have
// been joined.
ExtensionErrorSlot *gShared = nullptr;
ExtensionErrorSlot *lookupShared(uint32_t hash) { return hash == 0xABCDEFu ? gShared : nullptr; }

TEST(ErrorSlotsConcurrency, ExtensionSlotIsSharedAndNeverTorn) {
    CoreTestEnvironment env;
    ExtensionErrorSlot slot;
    gShared = &slot;
    errorSetExtensionSlotLookup(lookupShared);
    std::atomic<bool> torn{false};
    std::vector<std::thread> writers;
    for (int t = 1; t <= 4; ++t) {
        writers.emplace_back([t, &torn] {
            CoreTestEnvironment::attachCurrentThread(1);
            for (int i = 0; i < 2000; ++i) {
                errorRecord(0xABCDEFu, 1000 + t, t); // code and severity always travel together
                const DeviceErrorSlot seen = errorPeek(0xABCDEFu);
                // Another writer may have replaced the pair in between, so the check is that the
                // pair agrees with itself, not that it is this thread's own. Code 1003 must come
                // with severity 3; 1003 with severity 2 would be a torn read.
                if (seen.code != 0 && seen.code != 1000 + seen.severity)
                    torn = true;
            }
            deviceThreadDetach();
        });
    }
    for (auto &w : writers)
        w.join();
    EXPECT_FALSE(torn.load());
    const int32_t last = qorExtGetDeviceError(0xABCDEFu);
    // Any of the four writers can be the last, so only the range is certain.
    EXPECT_GE(last, 1001);
    EXPECT_LE(last, 1004);
    errorSetExtensionSlotLookup(nullptr);
    gShared = nullptr;
}

} // namespace
