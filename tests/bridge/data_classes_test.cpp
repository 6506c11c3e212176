// The runnable that the runtime hands to the front end's UI thread, and the receipts' close, through the real
// exports.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/rt/com_ptr.h"
#include "qor_native/runtime_classes.h"
#include "support/native_runtime.h"

namespace {

using rt::ComPtr;

std::int32_t noArguments() { return 17; }

// Sums each argument times its one-based position, so a dropped argument, a leftover value in an
// unused place or two unequal arguments swapped changes the total. Called with 1, 2, 3 and nine
// zeros it gives 1 + 4 + 9 = 14.
std::int32_t weighted(std::intptr_t a0, std::intptr_t a1, std::intptr_t a2, std::intptr_t a3, std::intptr_t a4,
                      std::intptr_t a5, std::intptr_t a6, std::intptr_t a7, std::intptr_t a8, std::intptr_t a9,
                      std::intptr_t a10, std::intptr_t a11) {
    std::intptr_t args[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11};
    std::intptr_t sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += args[i] * (i + 1);
    return static_cast<std::int32_t>(sum);
}

// Creates the runnable through its class's factory, with the function's address passed as a plain
// integer. The result is returned unchecked: creation can be refused, which leaves the pointer
// empty, so callers test it before use. Pass hr to see the factory's own code.
ComPtr<__IqorUIThreadRunnablePublicNonVirtuals> makeRunnable(std::intptr_t fn, HRESULT *hr = nullptr) {
    auto factory =
        testsupport::nativeRuntime().statics<__IqorUIThreadRunnableFactory>(u"qor_native.qorUIThreadRunnable");
    ComPtr<__IqorUIThreadRunnablePublicNonVirtuals> runnable;
    HRESULT r = factory->CreateInstance(fn, runnable.put());
    if (hr)
        *hr = r;
    return runnable;
}

TEST(Runnable, WithoutArgumentsCallsTheFunctionAndKeepsItsResult) {
    auto runnable = makeRunnable(reinterpret_cast<std::intptr_t>(&noArguments));
    ASSERT_TRUE(runnable);
    // -1 is neither of the values expected below, so a Result that answers S_OK without writing is
    // caught. Before Run the stored result is 0.
    std::int32_t result = -1;
    ASSERT_EQ(runnable->Result(&result), S_OK);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(runnable->Run(), S_OK);
    ASSERT_EQ(runnable->Result(&result), S_OK);
    EXPECT_EQ(result, 17);
}

TEST(Runnable, ArgumentsArePassedInOrderAndTheRestAreZero) {
    struct Case {
        int count;
        std::int32_t expected;
    };
    // Argument i is i + 1; the function weighs position i with i + 1.
    const Case cases[] = {{1, 1}, {3, 1 + 4 + 9}, {12, 650}};
    for (const Case &c : cases) {
        // Each case needs its own runnable because added arguments accumulate. With all twelve the
        // total is the sum of the squares 1 to 144, which is 650.
        auto runnable = makeRunnable(reinterpret_cast<std::intptr_t>(&weighted));
        ASSERT_TRUE(runnable);
        for (int i = 0; i < c.count; ++i)
            ASSERT_EQ(runnable->AddArgument(i + 1), S_OK);
        ASSERT_EQ(runnable->Run(), S_OK);
        std::int32_t result = -1;
        ASSERT_EQ(runnable->Result(&result), S_OK);
        EXPECT_EQ(result, c.expected) << c.count << " arguments";
    }
}

TEST(Runnable, AThirteenthArgumentIsRefused) {
    auto runnable = makeRunnable(reinterpret_cast<std::intptr_t>(&weighted));
    ASSERT_TRUE(runnable);
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(runnable->AddArgument(1), S_OK);
    // The refusal must not spoil the runnable: Run still succeeds with the twelve arguments
    // accepted before it.
    EXPECT_EQ(runnable->AddArgument(1), E_INVALIDARG);
    ASSERT_EQ(runnable->Run(), S_OK);
    std::int32_t result = 0;
    ASSERT_EQ(runnable->Result(&result), S_OK);
    EXPECT_EQ(result, 78); // 1 + 2 + ... + 12
}

TEST(Runnable, ANullFunctionIsRefusedWithANullResult) {
    HRESULT hr = S_OK;
    auto runnable = makeRunnable(0, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_FALSE(runnable);
}

// Both receipt classes must offer IClosable, and a second Close on the same object answers S_OK
// just like the first.
TEST(Receipts, CloseIsOfferedAndRepeatable) {
    for (const char16_t *name : {u"qor_native.CApplicationReceiptDataRT", u"qor_native.CProductReceiptDataRT"}) {
        auto receipt = testsupport::nativeRuntime().activate<IClosable>(name);
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->Close(), S_OK);
        EXPECT_EQ(receipt->Close(), S_OK);
    }
}

} // namespace
