// The front end's UI thread: synchronous runs return after the run, asynchronous ones at once, and both run on
// the one UI thread.
#include "frontend/thread_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/rt/com_ptr.h"

namespace {

// A runnable that records the thread it ran on and can be made to wait.
class Runnable final : public rt::RuntimeClass<Runnable, __IqorUIThreadRunnablePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.Runnable"; }
    explicit Runnable(HRESULT result = S_OK) : result_(result) {}
    HRESULT Run() override {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
        thread_ = std::this_thread::get_id();
        refsInRun_ = static_cast<int>(AddRef()) - 1;
        Release();
        ++runs_;
        cv_.notify_all();
        return result_;
    }
    HRESULT AddArgument(std::intptr_t) override { return S_OK; }
    HRESULT Result(std::int32_t *value) override {
        *value = runs_;
        return S_OK;
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    int runs() {
        std::lock_guard lock(mutex_);
        return runs_;
    }
    void waitForRun() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return runs_ > 0; });
    }
    std::thread::id thread() {
        std::lock_guard lock(mutex_);
        return thread_;
    }
    // The references held while it ran, and now.
    int refsInRun() {
        std::lock_guard lock(mutex_);
        return refsInRun_;
    }
    int refs() {
        const int n = static_cast<int>(AddRef()) - 1;
        Release();
        return n;
    }

private:
    const HRESULT result_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = true;
    int runs_ = 0;
    int refsInRun_ = 0;
    std::thread::id thread_;
};

rt::ComPtr<Runnable> runnable(HRESULT result = S_OK) { return rt::ComPtr<Runnable>::attach(new Runnable(result)); }

class Dispatcher : public ::testing::Test {
protected:
    std::shared_ptr<frontend::UIThread> ui = std::make_shared<frontend::UIThread>();
    rt::ComPtr<frontend::ThreadDispatcher> dispatcher =
        rt::ComPtr<frontend::ThreadDispatcher>::attach(new frontend::ThreadDispatcher(ui));
};

TEST_F(Dispatcher, SynchronousRunHasRunOnTheUIThreadWhenItReturns) {
    struct Case {
        HRESULT runResult;
    };
    for (Case c : {Case{S_OK}, Case{E_ACCESSDENIED}}) {
        auto r = runnable(c.runResult);
        EXPECT_EQ(dispatcher->RunOnUIThread(r.get(), false), c.runResult);
        EXPECT_EQ(r->runs(), 1);
        EXPECT_EQ(r->thread(), ui->id());
        EXPECT_NE(r->thread(), std::this_thread::get_id());
    }
}

// A run the caller waits for leaves no reference behind on the UI thread, which could let go of it only after the
// call had returned: the caller's is the only one, during the run and after it.
TEST_F(Dispatcher, ASynchronousRunHoldsTheRunnableOnlyThroughTheCallersReference) {
    auto r = runnable();
    ASSERT_EQ(dispatcher->RunOnUIThread(r.get(), false), S_OK);
    EXPECT_EQ(r->refsInRun(), 1);
    EXPECT_EQ(r->refs(), 1);
}

TEST_F(Dispatcher, AsynchronousRunReturnsAtOnceAndKeepsTheRunnableAlive) {
    auto r = runnable();
    r->close();
    ASSERT_EQ(dispatcher->RunOnUIThread(r.get(), true), S_OK);
    EXPECT_EQ(r->runs(), 0);
    auto *raw = r.detach(); // the dispatcher's own reference must carry it now
    raw->open();
    raw->waitForRun();
    EXPECT_EQ(raw->thread(), ui->id());
    raw->Release();
}

TEST_F(Dispatcher, RunsInTheOrderGiven) {
    std::vector<rt::ComPtr<Runnable>> all;
    for (int i = 0; i < 5; ++i) {
        all.push_back(runnable());
        ASSERT_EQ(dispatcher->RunOnUIThread(all.back().get(), true), S_OK);
    }
    auto last = runnable();
    ASSERT_EQ(dispatcher->RunOnUIThread(last.get(), false), S_OK);
    for (auto &r : all)
        EXPECT_EQ(r->runs(), 1) << "a synchronous run returned before earlier queued runs";
}

TEST_F(Dispatcher, ASynchronousRunAskedForOnTheUIThreadRunsAtOnce) {
    auto inner = runnable();
    std::atomic<HRESULT> innerResult{E_FAIL};
    ui->post([&] { innerResult = dispatcher->RunOnUIThread(inner.get(), false); });
    auto marker = runnable();
    ASSERT_EQ(dispatcher->RunOnUIThread(marker.get(), false), S_OK);
    EXPECT_EQ(innerResult.load(), S_OK);
    EXPECT_EQ(inner->runs(), 1);
}

TEST_F(Dispatcher, AfterStopRunsAreRefused) {
    ui->stop();
    auto r = runnable();
    EXPECT_EQ(dispatcher->RunOnUIThread(r.get(), false), RO_E_CLOSED);
    EXPECT_EQ(dispatcher->RunOnUIThread(r.get(), true), RO_E_CLOSED);
    EXPECT_EQ(dispatcher->RunOnUIThread(nullptr, false), E_POINTER);
    EXPECT_EQ(r->runs(), 0);
}

} // namespace
