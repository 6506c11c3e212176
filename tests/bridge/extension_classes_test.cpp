// The extensions service's native interface, reached the front end's way: through the library's exports.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/rt/com_ptr.h"
#include "qor_native/runtime_classes.h"
#include "support/native_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

rt::ComPtr<__IqorExtensionsNativeInterfacePublicNonVirtuals> nativeInterface() {
    return testsupport::nativeRuntime().activate<__IqorExtensionsNativeInterfacePublicNonVirtuals>(
        u"qor_native.qorExtensionsNativeInterface");
}

TEST(ExtensionsNativeInterface, SleepBlocksTheCallingThreadForTheTimeAsked) {
    auto object = nativeInterface();
    ASSERT_TRUE(object);
    const auto start = Clock::now();
    EXPECT_EQ(object->Sleep(40), S_OK);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(35));
}

TEST(ExtensionsNativeInterface, SleepOfNothingReturnsAtOnce) {
    auto object = nativeInterface();
    // Far below any of these as waits: a negative time read as a huge unsigned one would never return.
    for (int32_t ms : {0, -1, INT32_MIN}) {
        const auto start = Clock::now();
        EXPECT_EQ(object->Sleep(ms), S_OK);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << ms;
    }
}

} // namespace
