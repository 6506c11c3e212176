// The loader class and thread: Start returns at once, one loader thread at a time, the thread ends by itself,
// and the module reports that it cannot be unloaded while the thread runs.
#include "core/loader/loader_thread.h"

#include "bridge/loader_class.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/api/api_table.h"
#include "core/api/api_thread_exit.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/thread_name.h"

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
