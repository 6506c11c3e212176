// The URL launch member with the front end's UI thread and its dispatcher: what reaches the platform's launcher,
// on which thread, and what the application gets back; and the exit that follows with the exit flag.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "core/device/device_core.h"
#include "core/ext/ext_entries.h"
#include "ext/url_launch/url_launch_extension.h"
#include "frontend/thread_dispatcher.h"
#include "platform/system/host.h"
#include "support/service_fixture.h"
#include "support/thread_harness.h"

namespace {

using rt::system::hostLaunches;

class UrlLaunchTest : public service_test::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // The list of launches is shared by the whole process, so it is cleared before and after
        // each test to keep one test's launches out of the next one's counts.
        rt::system::hostResetLaunches();
        ui_ = std::make_shared<frontend::UIThread>();
        dispatcher_ = rt::ComPtr<frontend::ThreadDispatcher>::attach(new frontend::ThreadDispatcher(ui_));
        ASSERT_TRUE(frontEndSlot<IFrontEndThreadDispatcher>().registerObject(dispatcher_.get()));
    }
    void TearDown() override {
        // The dispatcher leaves the slot before its thread stops; the other way round, a call
        // could still find a dispatcher whose thread no longer runs anything.
        frontEndSlot<IFrontEndThreadDispatcher>().unregister();
        ui_->stop();
        rt::system::hostResetLaunches();
        ServiceFixture::TearDown();
    }

    std::shared_ptr<frontend::UIThread> ui_;
    rt::ComPtr<frontend::ThreadDispatcher> dispatcher_;
};

// Two errors are kept apart: one for the extension, set when the address or the launch fails, and
// one for the device core, set when the UI thread can't be reached. No row expects both.
struct LaunchCase {
    const char *label;
    const char *url;
    bool launcherFails;
    bool withDispatcher;
    int32_t result;
    const char *launched; // the launcher's record, null: none
    int32_t extensionError;
    int32_t coreError; // device 0: the UI-thread call's own failure
};

// A null or empty URL gives 1 without any error, while text that isn't an absolute URI gives 1 and
// an error. Only the scheme is put in lower case: "MAILTO:" changes and the rest stays as written.
// The failing launch still has a record, because the launcher was reached before it refused.
const LaunchCase kCases[] = {
    {"a null URL", nullptr, false, true, 1, nullptr, 0, 0},
    {"an empty URL", "", false, true, 1, nullptr, 0, 0},
    {"a URL", "https://example.org/a?b=c", false, true, 0, "https://example.org/a?b=c", 0, 0},
    {"the scheme in lower case", "MAILTO:someone@example.org", false, true, 0, "mailto:someone@example.org", 0, 0},
    {"not an absolute URI", "example.org/a", false, true, 1, nullptr, kErrorFailed, 0},
    {"a blank inside", "https://example.org/a b", false, true, 1, nullptr, kErrorFailed, 0},
    {"a failing launch", "https://example.org/", true, true, 1, "https://example.org/", kErrorFailed, 0},
    {"no dispatcher", "https://example.org/", false, false, 1, nullptr, 0, kErrorUnavailable},
};

TEST_F(UrlLaunchTest, OneTableOfLaunches) {
    for (const LaunchCase &c : kCases) {
        SCOPED_TRACE(c.label);
        rt::system::hostResetLaunches();
        if (c.launcherFails)
            rt::system::hostFailNextLaunch(E_ACCESSDENIED);
        if (!c.withDispatcher)
            frontEndSlot<IFrontEndThreadDispatcher>().unregister();
        // The second argument is the exit flag; 0 lets the call return. The result is 0 for a
        // launch and 1 for anything else.
        EXPECT_EQ(qorOSExecExecute(c.url, 0), c.result);
        const auto launches = hostLaunches();
        if (c.launched == nullptr) {
            EXPECT_TRUE(launches.empty());
        } else {
            ASSERT_EQ(launches.size(), 1u);
            EXPECT_EQ(launches[0].uri, c.launched);
            EXPECT_EQ(launches[0].thread, ui_->id()) << "the launcher runs on the UI thread";
        }
        EXPECT_EQ(qorExtGetDeviceError(url_launch::kOSExecHash), c.extensionError);
        // Reading this error also clears it, so the "no dispatcher" row can't affect whatever runs
        // next.
        EXPECT_EQ(errorGetAndClear(kDeviceCore), c.coreError);
        // Put the dispatcher back for any later row and for TearDown, which unregisters it.
        if (!c.withDispatcher) {
            ASSERT_TRUE(frontEndSlot<IFrontEndThreadDispatcher>().registerObject(dispatcher_.get()));
        }
    }
}

TEST_F(UrlLaunchTest, BothNamesReachTheOneMember) {
    void *first[QOR_OSEXEC_MEMBER_COUNT] = {};
    void *second[QOR_OSEXEC_MEMBER_COUNT] = {};
    ASSERT_TRUE(lookUp("qorOSExec", first));
    ASSERT_TRUE(lookUp("qorExtOSExec", second));
    EXPECT_EQ(first[0], reinterpret_cast<void *>(&qorOSExecExecute));
    EXPECT_EQ(second[0], first[0]);
    // Calling through the looked-up pointer shows that the second name gives a working entry and
    // not just an equal address.
    EXPECT_EQ(reinterpret_cast<qorOSExecExecuteFn>(second[0])("https://example.org/two", 0), 0);
    ASSERT_EQ(hostLaunches().size(), 1u);
    EXPECT_EQ(hostLaunches()[0].uri, "https://example.org/two");
}

TEST_F(UrlLaunchTest, AThreadTheRuntimeDoesNotKnowLaunchesDirectly) {
    std::thread::id caller;
    // The member answers 0 or 1, so -1 would mean that the call never stored a result.
    int32_t result = -1;
    std::thread other([&] {
        caller = std::this_thread::get_id();
        result = qorOSExecExecute("https://example.org/direct", 0);
    });
    other.join();
    EXPECT_EQ(result, 0);
    ASSERT_EQ(hostLaunches().size(), 1u);
    // A dispatcher is registered, yet the launch runs on the calling thread: the detour through
    // the UI thread is only for threads the runtime knows.
    EXPECT_EQ(hostLaunches()[0].thread, caller);
}

// The exit flag ends the application as qorDeviceExit(0) does, whatever the launch gave.
class UrlLaunchExit : public ::testing::TestWithParam<std::tuple<uint8_t, const char *>> {};

TEST_P(UrlLaunchExit, TheLaunchRunsThenTheMainUnwindsWithCode0) {
    const auto [flag, url] = GetParam();
    rt::system::hostResetLaunches();
    auto ui = std::make_shared<frontend::UIThread>();
    auto dispatcher = rt::ComPtr<frontend::ThreadDispatcher>::attach(new frontend::ThreadDispatcher(ui));
    ASSERT_TRUE(frontEndSlot<IFrontEndThreadDispatcher>().registerObject(dispatcher.get()));
    bool returned = false;
    {
        ThreadHarness harness;
        // A start value other than 0 shows that the exit itself wrote the code.
        deviceCoreState().exitCode = 9;
        // The names url and flag come from a structured binding, which a lambda can't capture by
        // plain reference before C++20, so they are captured as copies.
        harness.runMain([&, url = url, flag = flag] {
            qorOSExecExecute(url, flag);
            returned = true;
        });
        EXPECT_TRUE(harness.mainUnwound());
        // With the flag set the call never comes back to the application; the main thread unwinds
        // from inside it, so the line after the call must not run.
        EXPECT_FALSE(returned);
        EXPECT_EQ(deviceCoreState().exitCode, 0);
    }
    frontEndSlot<IFrontEndThreadDispatcher>().unregister();
    ui->stop();
    // Good enough for the three parameter sets below, where the one invalid address is the one
    // with blanks. It is not a general test of a URI.
    const bool valid = std::string(url).find(' ') == std::string::npos;
    EXPECT_EQ(hostLaunches().size(), valid ? 1u : 0u);
    rt::system::hostResetLaunches();
}

// Both 1 and 7 ask for the exit, so the flag is not compared with 1 alone. The last set shows that
// the application also exits when the address is refused and nothing is launched.
INSTANTIATE_TEST_SUITE_P(Flags, UrlLaunchExit,
                         ::testing::Values(std::make_tuple(uint8_t{1}, "https://example.org/bye"),
                                           std::make_tuple(uint8_t{7}, "https://example.org/bye"),
                                           std::make_tuple(uint8_t{1}, "not a uri")));

} // namespace
