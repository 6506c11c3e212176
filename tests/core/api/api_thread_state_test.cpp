/*
 * Follows the life of a thread's record on a single thread: absent without a device core, zeroed
 * on attach, gone after detach and no longer current once its core stops. The test environment
 * starts the core when constructed and stops it when destroyed, so the inner blocks decide when a
 * core ends. Some tests ask it not to attach the calling thread, so that they can observe a bare
 * attach.
 */
#include "core/api/api_thread_state.h"

#include <gtest/gtest.h>

#include "core/device/device_core.h"
#include "platform/win32/semaphore.h"
#include "support/core_test_environment.h"

namespace {

TEST(ThreadApiState, NoRecordWhileTheDeviceCoreIsDown) {
    EXPECT_EQ(deviceThreadAttach(), nullptr);
    EXPECT_EQ(deviceThreadState(), nullptr);
    deviceThreadDetach(); // nothing to detach: harmless
}

TEST(ThreadApiState, AttachGivesAZeroedRecordWithAnEmptyWakeSemaphore) {
    CoreTestEnvironment::Options options;
    options.attachCallingThread = false;
    CoreTestEnvironment env(options);
    ASSERT_TRUE(env.started());
    EXPECT_EQ(deviceThreadState(), nullptr);
    ThreadApiState *state = deviceThreadAttach();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(deviceThreadState(), state);
    EXPECT_EQ(state->currentFunction, nullptr);
    EXPECT_EQ(state->errorRecordingDepth, 0);
    EXPECT_EQ(state->internalSectionDepth, 0);
    for (const DeviceErrorSlot &slot : state->errors) {
        EXPECT_EQ(slot.code, 0);
        EXPECT_EQ(slot.severity, 0);
    }
    EXPECT_EQ(state->woken.load(), 0);
    ASSERT_NE(state->wakeSemaphore, nullptr);
    // The semaphore must begin without a signal, or the first wait on it would end at once with
    // nobody having woken the thread.
    EXPECT_FALSE(SemaphoreHoldsSignal(state->wakeSemaphore));
    EXPECT_EQ(deviceThreadAttach(), state); // a second attach keeps the record
    deviceThreadDetach();
    EXPECT_EQ(deviceThreadState(), nullptr);
}

TEST(ThreadApiState, RecordsAreForgottenWhenTheCoreStops) {
    {
        CoreTestEnvironment env;
        ASSERT_NE(env.state(), nullptr);
    }
    EXPECT_EQ(deviceThreadState(), nullptr);
    CoreTestEnvironment again;
    ASSERT_NE(again.state(), nullptr);
    // The environment's own attach leaves this depth at 1, whereas a bare attach starts at 0.
    // Reading 1 rather than 2 shows that nothing was carried over from the first core.
    EXPECT_EQ(again.state()->errorRecordingDepth, 1);
    EXPECT_EQ(again.state()->errors[kDeviceFile].code, 0);
}

TEST(ThreadApiState, ARecordLeftUnderAnEarlierCoreIsNeverTheCurrentOne) {
    CoreTestEnvironment::Options options;
    options.attachCallingThread = false;
    ThreadApiState *old = nullptr;
    {
        CoreTestEnvironment env(options);
        old = deviceThreadAttach();
        ASSERT_NE(old, nullptr);
        // An odd value to recognise the old record by: if it were handed out again, the depth
        // checked later would be 5 instead of 0.
        old->errorRecordingDepth = 5;
        EXPECT_EQ(deviceThreadState(), old);
    } // the core stops while the record is still attached
    EXPECT_EQ(deviceThreadState(), nullptr);
    {
        CoreTestEnvironment again(options);
        EXPECT_EQ(deviceThreadState(), nullptr);
        ThreadApiState *fresh = deviceThreadAttach();
        ASSERT_NE(fresh, nullptr);
        // The old record has not been freed yet, so its address cannot have been reused and a
        // different pointer really means a different record.
        EXPECT_NE(fresh, old);
        EXPECT_EQ(fresh->errorRecordingDepth, 0);
        EXPECT_EQ(deviceThreadState(), fresh);
        deviceThreadDetach();
        EXPECT_EQ(deviceThreadState(), nullptr);
        ThreadApiState *reattached = deviceThreadAttach(); // a detached thread attaches again
        ASSERT_NE(reattached, nullptr);
        EXPECT_EQ(deviceThreadState(), reattached);
        deviceThreadDetach();
    }
    // A record whose core stopped before it was detached is not freed by the later attach and
    // detach calls, so the test disposes of it. The handle is closed first because it is read from
    // the record.
    CloseHandle(old->wakeSemaphore);
    delete old;
}

} // namespace
