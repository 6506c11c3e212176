// The fibre-local and thread-local slot stand-in: values per thread, slots taken again after they are freed
// without their old values, and the callbacks run at thread end.
#include "platform/win32/fibre_local.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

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

TEST(FibreLocal, SlotValuesAreNeverHandedOutTwice) {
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

// A process that starts and stops the runtime takes one slot per start: far more slots than can be live at
// once are taken and freed over its life, and every one comes back under a value of its own.
TEST(FibreLocal, FreedSlotsAreTakenAgainLongAfterTheLiveLimit) {
    std::set<DWORD> seen;
    int value = 0;
    for (int i = 0; i < 3 * 4096; ++i) {
        const DWORD slot = FlsAlloc(nullptr);
        ASSERT_NE(slot, FLS_OUT_OF_INDEXES) << "after " << i << " slots taken and freed";
        EXPECT_TRUE(seen.insert(slot).second) << "slot " << slot << " handed out twice";
        EXPECT_EQ(FlsGetValue(slot), nullptr);
        ASSERT_TRUE(FlsSetValue(slot, &value));
        ASSERT_TRUE(FlsFree(slot));
    }
}

TEST(FibreLocal, AtMost4096SlotsAreLiveAndFreeingOneMakesRoom) {
    std::vector<DWORD> taken;
    for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
        taken.push_back(slot);
    EXPECT_LE(taken.size(), 4096u);
    EXPECT_GT(taken.size(), 4000u); // the tests take only a few for themselves
    ASSERT_TRUE(TlsFree(taken.back()));
    const DWORD again = TlsAlloc();
    EXPECT_NE(again, TLS_OUT_OF_INDEXES);
    EXPECT_NE(again, taken.back());
    taken.back() = again;
    for (DWORD slot : taken)
        EXPECT_TRUE(TlsFree(slot));
}

std::atomic<int> gReusedCallbackRuns{0};
void onReusedThreadEnd(void *) { ++gReusedCallbackRuns; }

// A thread that lives across the free and the next take still holds its value of the old slot: the new slot
// reads null on it, the old slot can no longer be set, and the new slot's callback never receives the old value.
TEST(FibreLocal, AThreadsValueOfAFreedSlotStaysOutOfTheNextSlot) {
    const DWORD old = FlsAlloc(nullptr);
    ASSERT_NE(old, FLS_OUT_OF_INDEXES);
    int stale = 1;
    std::mutex m;
    std::condition_variable cv;
    int step = 0;
    DWORD next = FLS_OUT_OF_INDEXES;
    void *seen = &stale;
    bool setOld = true;
    gReusedCallbackRuns = 0;
    std::thread holder([&] {
        FlsSetValue(old, &stale);
        std::unique_lock<std::mutex> lock(m);
        step = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return step == 2; });
        seen = FlsGetValue(next);
        setOld = FlsSetValue(old, &stale);
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return step == 1; });
        EXPECT_TRUE(FlsFree(old));
        next = FlsAlloc(onReusedThreadEnd);
        step = 2;
        cv.notify_all();
    }
    holder.join();
    ASSERT_NE(next, FLS_OUT_OF_INDEXES);
    EXPECT_NE(next, old);
    EXPECT_EQ(seen, nullptr);
    EXPECT_FALSE(setOld);
    EXPECT_EQ(gReusedCallbackRuns.load(), 0);
    FlsFree(next);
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
