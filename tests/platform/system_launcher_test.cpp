// The launcher stand-in: each launch recorded with its URI's absolute form and its thread, an operation that has
// already completed, scripted failures in order, and the host's observer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/host.h"
#include "platform/system/launcher.h"

namespace {

using namespace rt::system;

class Launching : public ::testing::Test {
protected:
    // Launch records are global to the process, so each test starts from an empty list.
    void SetUp() override { hostResetLaunches(); }
    void TearDown() override {
        // An observer may refer to a test's locals, as the one below does, so it is removed once
        // the test body has ended.
        hostSetLaunchObserver(nullptr);
        hostResetLaunches();
    }
    static rt::ComPtr<IUriRuntimeClass> uri(const char16_t *text) { return rt::Uri::create(rt::HString(text).get()); }
};

TEST_F(Launching, ALaunchIsRecordedAndItsOperationHasCompletedWithTrue) {
    rt::ComPtr<IAsyncOperation<bool>> op;
    ASSERT_EQ(Launcher::LaunchUriAsync(uri(u"HTTPS://example.org/x").get(), op.put()), S_OK);
    ASSERT_TRUE(op);
    bool launched = false;
    // Nothing waits here: the result must be there as soon as the launch call returns.
    ASSERT_EQ(op->GetResults(&launched), S_OK);
    EXPECT_TRUE(launched);
    const auto launches = hostLaunches();
    ASSERT_EQ(launches.size(), 1u);
    // The scheme was given in capitals; the record holds the URI's normalized form, with the
    // scheme in lower case.
    EXPECT_EQ(launches[0].uri, "https://example.org/x");
    EXPECT_EQ(launches[0].thread, std::this_thread::get_id());
    EXPECT_EQ(launches[0].result, S_OK);
}

TEST_F(Launching, ScriptedFailuresComeInOrderAndAreRecordedToo) {
    // Failures queue up, one for each coming launch. The third launch finds none left and
    // succeeds.
    hostFailNextLaunch(E_ACCESSDENIED);
    hostFailNextLaunch(E_FAIL);
    std::vector<std::string> observed;
    hostSetLaunchObserver([&](const LaunchRecord &r) { observed.push_back(r.uri + " " + std::to_string(r.result)); });
    const HRESULT expected[] = {E_ACCESSDENIED, E_FAIL, S_OK};
    for (HRESULT hr : expected) {
        rt::ComPtr<IAsyncOperation<bool>> op;
        EXPECT_EQ(Launcher::LaunchUriAsync(uri(u"app:go").get(), op.put()), hr);
        // A failed launch returns its code directly and leaves no operation behind.
        EXPECT_EQ(static_cast<bool>(op), SUCCEEDED(hr));
    }
    ASSERT_EQ(hostLaunches().size(), 3u);
    // The observer is told of failures as well as the success, whose S_OK prints as 0.
    EXPECT_EQ(observed, (std::vector<std::string>{"app:go " + std::to_string(E_ACCESSDENIED),
                                                  "app:go " + std::to_string(E_FAIL), "app:go 0"}));
}

TEST_F(Launching, WithoutAUriNothingIsLaunched) {
    rt::ComPtr<IAsyncOperation<bool>> op;
    // A missing URI and a missing place for the operation are both refused before anything is
    // recorded.
    EXPECT_EQ(Launcher::LaunchUriAsync(nullptr, op.put()), E_POINTER);
    EXPECT_EQ(Launcher::LaunchUriAsync(uri(u"a:b").get(), nullptr), E_POINTER);
    EXPECT_TRUE(hostLaunches().empty());
}

} // namespace
