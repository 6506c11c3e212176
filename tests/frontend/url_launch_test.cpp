// The launch service of the services script: its line makes launches fail, and once registered it logs every
// launch the platform's launcher records.
#include "frontend/url_launch.h"

#include <gtest/gtest.h>

#include "frontend/runtime_library.h"
#include "platform/rt/uri.h"
#include "platform/system/host.h"
#include "platform/system/launcher.h"

namespace {

HRESULT launch(const char16_t *text) {
    rt::ComPtr<IAsyncOperation<bool>> op;
    return rt::system::Launcher::LaunchUriAsync(rt::Uri::create(rt::HString(text).get()).get(), op.put());
}

TEST(FrontEndLaunch, FailsTheNextLaunchesAndLogsEveryOne) {
    rt::system::hostResetLaunches();
    frontend::ServiceLog log;
    auto service = frontend::makeUrlLaunchService(&log);
    EXPECT_TRUE(service->ownsCommand("fail"));
    EXPECT_FALSE(service->hasMethod("LaunchUriAsync"));
    std::function<void()> failDefault, failCode;
    std::string error;
    ASSERT_TRUE(service->parse({"fail"}, {}, &failDefault, &error)) << error;
    ASSERT_TRUE(service->parse({"fail", "E_ACCESSDENIED"}, {}, &failCode, &error)) << error;
    EXPECT_FALSE(service->parse({"fail", "sometimes"}, {}, &failCode, &error));
    frontend::RuntimeLibrary unused;
    ASSERT_TRUE(service->registerWith(unused, &error));
    failDefault();
    failCode();
    EXPECT_EQ(launch(u"https://example.org/1"), E_FAIL);
    EXPECT_EQ(launch(u"https://example.org/2"), E_ACCESSDENIED);
    EXPECT_EQ(launch(u"https://example.org/3"), S_OK);
    service->unregister();
    EXPECT_EQ(launch(u"https://example.org/4"), S_OK);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "launch LaunchUriAsync https://example.org/1 -> 0x80004005",
                               "launch LaunchUriAsync https://example.org/2 -> 0x80070005",
                               "launch LaunchUriAsync https://example.org/3 -> ok",
                           }));
    rt::system::hostResetLaunches();
}

} // namespace
