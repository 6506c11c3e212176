// The loader class and thread: Start returns at once, one loader thread at a time, the thread ends by itself,
// and the module reports that it cannot be unloaded while the thread runs.
#include "core/loader/loader_thread.h"
#include "core/loader/loader_thread_testing.h"

#include "bridge/loader_class.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "core/api/api_table.h"
#include "core/api/api_thread_exit.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"
#include "platform/rt/thread_name.h"
#include "qor_native/loader_outcome.h"

extern "C" HRESULT DllCanUnloadNow();

namespace {

// A loader main that waits until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
    std::thread::id thread;
};
Gate *g_gate;

std::int32_t gatedMain() {
    std::unique_lock lock(g_gate->mutex);
    g_gate->entered = true;
    g_gate->thread = std::this_thread::get_id();
    g_gate->cv.notify_all();
    g_gate->cv.wait(lock, [] { return g_gate->open; });
    return 0;
}

std::int32_t exitingMain() { throw ThreadExitException(); }

bool waitForLoaderEnd(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (loaderThreadRunning() || platformThreadNamedExists(kLoaderThreadName)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(waitForLoaderEnd());
        g_gate = new Gate;
    }
    void TearDown() override {
        {
            std::lock_guard lock(g_gate->mutex);
            g_gate->open = true;
        }
        g_gate->cv.notify_all();
        EXPECT_TRUE(waitForLoaderEnd());
        loaderSetMainForTesting(nullptr);
        delete g_gate;
        g_gate = nullptr;
    }
    rt::ComPtr<__IqorLoaderPublicNonVirtuals> newLoader() {
        return rt::ComPtr<__IqorLoaderPublicNonVirtuals>::attach(new qor_native::qorLoader());
    }
};

TEST_F(Loader, StartReturnsBeforeTheThreadHasDoneAnythingAndTheThreadIsNamed) {
    loaderSetMainForTesting(gatedMain);
    {
        // Hold the gate's lock across Start: if Start waited for the main, it would never return.
        std::unique_lock lock(g_gate->mutex);
        ASSERT_EQ(newLoader()->Start(), S_OK);
        EXPECT_FALSE(g_gate->entered);
        EXPECT_TRUE(loaderThreadRunning());
        EXPECT_TRUE(platformThreadNamedExists(kLoaderThreadName));
        g_gate->cv.wait(lock, [] { return g_gate->entered; });
    }
    EXPECT_NE(g_gate->thread, std::this_thread::get_id());
}

TEST_F(Loader, ASecondStartWhileRunningIsRefusedAndTheFirstGoesOn) {
    loaderSetMainForTesting(gatedMain);
    auto loader = newLoader();
    ASSERT_EQ(loader->Start(), S_OK);
    EXPECT_EQ(loader->Start(), E_ILLEGAL_METHOD_CALL);
    EXPECT_EQ(newLoader()->Start(), E_ILLEGAL_METHOD_CALL);
    EXPECT_TRUE(loaderThreadRunning());
}

TEST_F(Loader, TheModuleCannotBeUnloadedWhileTheLoaderThreadRuns) {
    loaderSetMainForTesting(gatedMain);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    newLoader()->Start(); // the instance is released at once
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "no object lives, but the loader thread runs module code";
    {
        std::lock_guard lock(g_gate->mutex);
        g_gate->open = true;
    }
    g_gate->cv.notify_all();
    ASSERT_TRUE(waitForLoaderEnd());
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(Loader, ThreadExitEndsTheLoaderThreadQuietlyAndALaterStartWorks) {
    loaderSetMainForTesting(exitingMain);
    ASSERT_EQ(newLoader()->Start(), S_OK);
    ASSERT_TRUE(waitForLoaderEnd());
    // The process is still here; a new loader may start once the old one has ended.
    loaderSetMainForTesting(gatedMain);
    ASSERT_EQ(newLoader()->Start(), S_OK);
    std::unique_lock lock(g_gate->mutex);
    g_gate->cv.wait(lock, [] { return g_gate->entered; });
}

TEST_F(Loader, TheRealLoaderThreadEndsByItself) {
    ASSERT_EQ(newLoader()->Start(), S_OK);
    EXPECT_TRUE(waitForLoaderEnd());
}

// What the class tells a host about the thread's end, for loader mains that end in different ways.
struct OutcomeCase {
    const char *name;
    std::int32_t (*main)(); // null: the real loader main, which cannot prepare the runtime here
    bool applicationRan;
    const char *reason; // null when an application ran
    friend std::ostream &operator<<(std::ostream &os, const OutcomeCase &c) { return os << c.name; }
};

std::int32_t quietMain() { return 1; }
std::int32_t notingMain() {
    loaderNoteNoApplication("the binary %s is %d bytes short", "cut.qbx", 12);
    return 1;
}
std::int32_t runningMain() {
    loaderNoteNoApplication("an earlier binary could not be loaded");
    loaderNoteApplicationRan();
    loaderNoteNoApplication("noted after the application ran");
    return 0;
}

class LoaderOutcomes : public Loader, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(LoaderOutcomes, TheEndedThreadSaysWhetherAnApplicationRanAndIfNotWhy) {
    const OutcomeCase &c = GetParam();
    auto loader = newLoader();
    rt::ComPtr<__IqorLoaderOutcome> outcome;
    ASSERT_EQ(loader->QueryInterface(outcome.put()), S_OK);
    bool ran = true;
    rt::HString reason;
    // While the thread runs there is nothing to tell yet.
    loaderSetMainForTesting(gatedMain);
    ASSERT_EQ(loader->Start(), S_OK);
    EXPECT_EQ(outcome->GetOutcome(&ran, reason.put()), E_ILLEGAL_METHOD_CALL);
    {
        std::lock_guard lock(g_gate->mutex);
        g_gate->open = true;
    }
    g_gate->cv.notify_all();
    ASSERT_TRUE(waitForLoaderEnd());

    loaderSetMainForTesting(c.main);
    ASSERT_EQ(loader->Start(), S_OK);
    ASSERT_TRUE(waitForLoaderEnd());
    ASSERT_EQ(outcome->GetOutcome(&ran, reason.put()), S_OK);
    EXPECT_EQ(ran, c.applicationRan);
    if (c.reason == nullptr) {
        EXPECT_TRUE(reason.empty());
    } else {
        EXPECT_EQ(std::u16string(reason.view()), std::u16string(c.reason, c.reason + std::strlen(c.reason)));
    }
    EXPECT_EQ(outcome->GetOutcome(nullptr, reason.put()), E_POINTER);
}

INSTANTIATE_TEST_SUITE_P(
    Mains, LoaderOutcomes,
    ::testing::Values(OutcomeCase{"RealWithNothingRegistered", nullptr, false, "the runtime's start-up failed"},
                      OutcomeCase{"Noting", notingMain, false, "the binary cut.qbx is 12 bytes short"},
                      OutcomeCase{"Quiet", quietMain, false, "the loader ended without running an application"},
                      OutcomeCase{"EndedByThreadExit", exitingMain, false,
                                  "the loader thread was ended before an application ran"},
                      OutcomeCase{"ApplicationRan", runningMain, true, nullptr}),
    [](const ::testing::TestParamInfo<OutcomeCase> &info) { return std::string(info.param.name); });

TEST(LoaderMain, FailsWhenTheRuntimeCannotBePrepared) {
    // Nothing is registered with the shims, so the start-up cannot succeed.
    EXPECT_EQ(loaderMain(), 1);
    // The internal heap went with the failure, so platform tables built afterwards come from system memory
    // again, not from the heap that is gone.
    qorPlatformFunctionTable record{};
    ASSERT_TRUE(apiTableBuild(&record));
    EXPECT_NE(record.table, nullptr);
    apiTableFree(&record);
}

} // namespace
