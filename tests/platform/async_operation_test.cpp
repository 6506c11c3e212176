// Operations with a string and with a flag result: the result is taken as the caller's own copy, only after
// completion; the first of completion, failure and cancellation decides.
#include <gtest/gtest.h>

#include "platform/rt/async_operation.h"

namespace {

template <class T> rt::ComPtr<rt::AsyncOperation<T>> newOperation() {
    return rt::ComPtr<rt::AsyncOperation<T>>::attach(new rt::AsyncOperation<T>());
}

// Works for operations of any result type, since the status is read through the common IAsyncInfo.
// Should get_Status fail, the caller sees Started and not an uninitialised value.
AsyncStatus statusOf(IAsyncInfo *info) {
    AsyncStatus status = AsyncStatus::Started;
    EXPECT_EQ(info->get_Status(&status), S_OK);
    return status;
}

TEST(AsyncOperationResults, AStringResultIsACopyOfItsOwn) {
    auto op = newOperation<HSTRING>();
    rt::HString none;
    EXPECT_EQ(op->GetResults(none.put()), E_ILLEGAL_METHOD_CALL) << "no result before completion";
    {
        // The inner scope destroys the source string before the result is read, so the operation
        // must have kept a copy of its own.
        rt::HString answer(u"answer");
        EXPECT_TRUE(op->complete(answer.get()));
    }
    EXPECT_EQ(statusOf(op.get()), AsyncStatus::Completed);
    rt::HString got;
    ASSERT_EQ(op->GetResults(got.put()), S_OK);
    EXPECT_EQ(got, u"answer");
    // After completion, a second complete and a fail both report false, and Cancel leaves the
    // status alone. Only Close changes something: it ends access to the result.
    EXPECT_FALSE(op->complete(rt::HString(u"late").get()));
    EXPECT_FALSE(op->fail(E_FAIL));
    op->Cancel();
    EXPECT_EQ(statusOf(op.get()), AsyncStatus::Completed);
    EXPECT_EQ(op->Close(), S_OK);
    EXPECT_EQ(op->GetResults(got.put()), E_ILLEGAL_METHOD_CALL) << "a closed operation has no result";
}

TEST(AsyncOperationResults, TheFirstEndDecides) {
    auto cancelled = newOperation<HSTRING>();
    // The refused Close must leave the operation running, as the Cancel after it still takes
    // effect.
    EXPECT_EQ(cancelled->Close(), E_ILLEGAL_STATE_CHANGE) << "a running operation cannot be closed";
    cancelled->Cancel();
    EXPECT_FALSE(cancelled->complete(rt::HString(u"too late").get()));
    EXPECT_EQ(statusOf(cancelled.get()), AsyncStatus::Canceled);

    auto failed = newOperation<bool>();
    EXPECT_TRUE(failed->fail(E_ACCESSDENIED));
    EXPECT_FALSE(failed->complete(true));
    EXPECT_EQ(statusOf(failed.get()), AsyncStatus::Error);
    HRESULT code = S_OK;
    ASSERT_EQ(failed->get_ErrorCode(&code), S_OK);
    EXPECT_EQ(code, E_ACCESSDENIED);
    // Starts as true so that the last check proves something: a refused GetResults must still
    // write false to the output.
    bool result = true;
    EXPECT_EQ(failed->GetResults(&result), E_ILLEGAL_METHOD_CALL);
    EXPECT_FALSE(result);
}

TEST(AsyncOperationResults, AFlagResultAndTheOperationsInterfaces) {
    auto op = newOperation<bool>();
    EXPECT_TRUE(op->complete(true));
    rt::ComPtr<IAsyncOperation<bool>> asOperation;
    // The result is fetched through the queried interface, not the class, as a caller that knows
    // only the interface would do it.
    ASSERT_EQ(op.as(&asOperation), S_OK);
    bool result = false;
    ASSERT_EQ(asOperation->GetResults(&result), S_OK);
    EXPECT_TRUE(result);
    // Two operations alive at the same time must have different ids, even with the same result
    // type.
    auto other = newOperation<bool>();
    uint32_t a = 0, b = 0;
    ASSERT_EQ(op->get_Id(&a), S_OK);
    ASSERT_EQ(other->get_Id(&b), S_OK);
    EXPECT_NE(a, b);
    rt::ComPtr<IAsyncOperation<HSTRING>> wrong;
    EXPECT_EQ(op.as(&wrong), E_NOINTERFACE) << "each result type has its own identifier";
}

} // namespace
