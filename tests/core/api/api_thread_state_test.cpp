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
    EXPECT_EQ(again.state()->errorRecordingDepth, 1);
    EXPECT_EQ(again.state()->errors[kDeviceFile].code, 0);
}

} // namespace
