#include "platform/win32/fibre_local.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(FibreLocal, ValuesArePerThreadAndStartNull) {
    const DWORD slot = FlsAlloc(nullptr);
    ASSERT_NE(slot, FLS_OUT_OF_INDEXES);
    int mine = 1;
    EXPECT_EQ(FlsGetValue(slot), nullptr);
    EXPECT_TRUE(FlsSetValue(slot, &mine));
    void *seenElsewhere = &mine;
    std::thread other([&] {
        seenElsewhere = FlsGetValue(slot);
        int theirs = 2;
        FlsSetValue(slot, &theirs);
        FlsSetValue(slot, nullptr);
    });
    other.join();
    EXPECT_EQ(seenElsewhere, nullptr);
    EXPECT_EQ(FlsGetValue(slot), &mine);
    EXPECT_TRUE(FlsFree(slot));
}

TEST(FibreLocal, SlotsAreNeverHandedOutTwice) {
    const DWORD first = TlsAlloc();
    int value = 0;
    TlsSetValue(first, &value);
    EXPECT_TRUE(TlsFree(first));
    EXPECT_FALSE(TlsFree(first));
    const DWORD second = TlsAlloc();
    EXPECT_NE(second, first);
    EXPECT_EQ(TlsGetValue(second), nullptr); // the old slot's value cannot leak into a new one
    EXPECT_TRUE(TlsFree(second));
}

TEST(FibreLocal, SettingAFreedOrUnknownSlotFails) {
    const DWORD slot = FlsAlloc(nullptr);
    FlsFree(slot);
    int value = 0;
    std::thread fresh([&] { EXPECT_FALSE(FlsSetValue(slot, &value)); });
    fresh.join();
    EXPECT_FALSE(FlsSetValue(0xFFFFFF, &value));
    EXPECT_EQ(FlsGetValue(0xFFFFFF), nullptr);
}

std::atomic<int> gCallbackRuns{0};
std::atomic<void *> gCallbackValue{nullptr};
void onThreadEnd(void *value) {
    ++gCallbackRuns;
    gCallbackValue = value;
}

TEST(FibreLocal, CallbackRunsAtThreadEndForValuesStillSet) {
    gCallbackRuns = 0;
    const DWORD slot = FlsAlloc(onThreadEnd);
    int value = 0;
    std::thread withValue([&] { FlsSetValue(slot, &value); });
    withValue.join();
    EXPECT_EQ(gCallbackRuns.load(), 1);
    EXPECT_EQ(gCallbackValue.load(), &value);
    std::thread cleared([&] {
        FlsSetValue(slot, &value);
        FlsSetValue(slot, nullptr);
    });
    cleared.join();
    EXPECT_EQ(gCallbackRuns.load(), 1);
    FlsFree(slot);
    std::thread afterFree([&] { FlsSetValue(slot, &value); });
    afterFree.join();
    EXPECT_EQ(gCallbackRuns.load(), 1);
}

} // namespace
