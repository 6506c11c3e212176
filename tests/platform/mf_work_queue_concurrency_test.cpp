// Media Foundation's work queues: the start-up count, items on the pool and on a shared serial queue, a waiting item
// fired by its event, and a cancelled wait whose callback never runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mf/host.h"
#include "platform/mf/mfapi.h"
#include "platform/win32/event.h"
#include "platform/win32/handle.h"

namespace {

// Puts items on Media Foundation's pool, a shared queue and event waits, and checks what a
// counting callback saw of them. Invoke records its thread and how many calls overlap, then raises
// the run count that the tests poll. The fixture holds one lite start-up around each test, so a
// test must balance the start-ups it adds itself. A test that puts items calls waitRuns before it
// returns, because the callback must outlive their references to it.
class Callback final : public IMFAsyncCallback {
public:
    explicit Callback(DWORD queue) : queue_(queue) {}
    HRESULT QueryInterface(REFIID iid, void **object) override {
        if (iid == IUnknown::kIid || iid == IMFAsyncCallback::kIid) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    // Nothing is deleted at zero, since the object belongs to the test's stack. The count starts
    // at 1 for the test itself, so 1 again means nobody else holds it.
    uint32_t Release() override { return --refs; }
    HRESULT GetParameters(DWORD *flags, DWORD *queue) override {
        *flags = 0;
        *queue = queue_;
        return S_OK;
    }
    HRESULT Invoke(IMFAsyncResult *) override {
        {
            // The lock covers only the bookkeeping. Held through the sleep below, it would itself
            // keep the calls apart and hide an overlap from maxInside.
            std::lock_guard<std::mutex> lock(mutex);
            threads.push_back(std::this_thread::get_id());
            const int now = ++inside;
            maxInside = std::max(maxInside, now);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --inside;
        // Raised last, so once n runs are counted their entries in threads and maxInside are
        // complete.
        ++runs;
        return S_OK;
    }
    // Waits for n runs and for every item to have let go of its reference (the callback lives on the test's stack).
    bool waitRuns(int n) {
        // Gives up after about 10 s (2000 polls of 5 ms), so a lost item or a leaked reference
        // fails the test instead of hanging it.
        for (int i = 0; i < 2000 && (runs.load() < n || refs.load() != 1); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return runs.load() >= n && refs.load() == 1;
    }
    std::atomic<uint32_t> refs{1};
    std::atomic<int> runs{0}, inside{0};
    int maxInside = 0;
    std::mutex mutex;
    std::vector<std::thread::id> threads;

private:
    DWORD queue_;
};

class WorkQueues : public ::testing::Test {
protected:
    void SetUp() override {
        mf_host::reset();
        ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK);
    }
    void TearDown() override {
        EXPECT_EQ(MFShutdown(), S_OK);
        mf_host::reset();
    }
};

TEST_F(WorkQueues, StartUpsAreCountedFullAndLiteApart) {
    // The refused version must not count: fullStartups is 1, not 2, after the good call that
    // follows.
    EXPECT_EQ(MFStartup(0x10070, MFSTARTUP_FULL), MF_E_BAD_STARTUP_VERSION);
    ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
    mf_host::Counters c = mf_host::counters();
    EXPECT_EQ(c.liteStartups, 1);
    EXPECT_EQ(c.fullStartups, 1);
    EXPECT_EQ(c.live, 2);
    // Ends one of the two live start-ups; TearDown ends the other.
    EXPECT_EQ(MFShutdown(), S_OK);
    EXPECT_EQ(mf_host::counters().live, 1);
}

TEST_F(WorkQueues, ASharedQueueRunsItsItemsOneAtATimeOnOneThread) {
    DWORD queue = 0;
    ASSERT_EQ(MFLockSharedWorkQueue(u"Capture", 0, nullptr, &queue), S_OK);
    DWORD again = 0;
    // The same name gives the same queue but adds a lock, hence the two unlocks at the end.
    ASSERT_EQ(MFLockSharedWorkQueue(u"Capture", 0, nullptr, &again), S_OK);
    EXPECT_EQ(again, queue);
    Callback cb(queue);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(MFPutWorkItem2(queue, 0, &cb, nullptr), S_OK);
    ASSERT_TRUE(cb.waitRuns(20));
    EXPECT_EQ(cb.maxInside, 1);
    for (const auto &t : cb.threads)
        EXPECT_EQ(t, cb.threads.front());
    EXPECT_EQ(MFUnlockWorkQueue(queue), S_OK);
    EXPECT_EQ(MFUnlockWorkQueue(queue), S_OK); // the last lock ends it
    // A refused put must not keep a reference either, which the count of 1 below confirms.
    EXPECT_EQ(MFPutWorkItem2(queue, 0, &cb, nullptr), E_INVALIDARG);
    EXPECT_EQ(cb.refs.load(), 1u); // every item let go of its callback
}

TEST_F(WorkQueues, ThePoolRunsItemsOnSeveralThreads) {
    Callback cb(MFASYNC_CALLBACK_QUEUE_MULTITHREADED);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(MFPutWorkItem2(MFASYNC_CALLBACK_QUEUE_MULTITHREADED, 0, &cb, nullptr), S_OK);
    ASSERT_TRUE(cb.waitRuns(40));
    for (const auto &t : cb.threads)
        EXPECT_NE(t, std::this_thread::get_id());
}

TEST_F(WorkQueues, AWaitingItemRunsWhenItsEventIsSetAndACancelledOneNever) {
    HANDLE fired = CreateEventExW(nullptr, nullptr, 0, 0);
    HANDLE cancelled = CreateEventExW(nullptr, nullptr, 0, 0);
    Callback cb(MFASYNC_CALLBACK_QUEUE_MULTITHREADED);
    IMFAsyncResult *first = nullptr;
    IMFAsyncResult *second = nullptr;
    ASSERT_EQ(MFCreateAsyncResult(nullptr, &cb, nullptr, &first), S_OK);
    ASSERT_EQ(MFCreateAsyncResult(nullptr, &cb, nullptr, &second), S_OK);
    MFWORKITEM_KEY k1 = 0, k2 = 0;
    ASSERT_EQ(MFPutWaitingWorkItem(fired, 0, first, &k1), S_OK);
    ASSERT_EQ(MFPutWaitingWorkItem(cancelled, 0, second, &k2), S_OK);
    EXPECT_NE(k1, k2);
    ASSERT_EQ(MFCancelWorkItem(k2), S_OK);
    // Once the cancel returned, the event may go: the waiter no longer looks at it.
    CloseHandle(cancelled);
    EXPECT_EQ(MFCancelWorkItem(k2), MF_E_NOT_FOUND);
    SetEvent(fired);
    // Polls runs alone: waitRuns also wants the references gone, and the test still holds both
    // results here.
    for (int i = 0; i < 2000 && cb.runs.load() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Leaves time for the cancelled item to run wrongly, which would make the count 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(cb.runs.load(), 1);
    EXPECT_EQ(MFCancelWorkItem(k1), MF_E_NOT_FOUND); // it fired
    first->Release();
    second->Release();
    EXPECT_TRUE(cb.waitRuns(1));
    CloseHandle(fired);
}

} // namespace
