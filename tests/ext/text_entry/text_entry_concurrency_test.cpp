// Text entry on several threads: two threads' answers stay apart, and a device exit on another thread ends a
// wait on a front end that never answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/device/device_yield.h"
#include "core/threads/thread_records.h"
#include "ext/text_entry/text_entry_extension.h"
#include "frontend/text_entry.h"
#include "platform/rt/task_pool.h"
#include "support/service_fixture.h"
#include "support/thread_harness.h"

namespace {

// Answers each request with its own prompt, a little later, from the thread pool.
class EchoEntry final : public rt::RuntimeClass<EchoEntry, IFrontEndTextEntry> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.EchoEntry"; }
    // The answer comes after the call has returned, so the caller really has to wait. Both threads
    // can then be inside their waits at the same time, which is what the test needs.
    HRESULT RequestString(HSTRING prompt, HSTRING, std::int32_t, IAsyncOperation<HSTRING> **operation) override {
        auto op = rt::ComPtr<rt::AsyncOperation<HSTRING>>::attach(new rt::AsyncOperation<HSTRING>());
        // The prompt's handle belongs to the caller and may be gone when the pool runs the lambda.
        // The copy and the operation are captured by value, so both live until the answer is
        // given.
        rt::HString text = rt::HString::copyOf(prompt);
        rt::taskPoolRunAfter(std::chrono::milliseconds(20), [op, text] { op->complete(text.get()); });
        *operation = rt::ComPtr<IAsyncOperation<HSTRING>>(op).detach();
        return S_OK;
    }
};

using TextEntryThreads = service_test::ServiceFixture;

// Each thread gets its own Asker, but both point to one shared counter. The threads hold plain
// pointers to the test's locals, so they must be joined before the test returns.
struct Asker {
    const char *prompt;
    std::atomic<int> *returned;
    const char *answer = nullptr;
    bool stillOwn = false;
};

// Each thread asks, counts itself as answered, then waits until the count is 2 before it looks at
// its text again. If the threads shared a buffer, the later answer would by then have overwritten
// the earlier one.
int32_t ask(void *arg) {
    auto *a = static_cast<Asker *>(arg);
    a->answer = qorOSReadStringRead(a->prompt, 0);
    a->returned->fetch_add(1);
    // Once the other thread has its answer too, this one's is still its own.
    while (a->returned->load() < 2)
        qorDeviceYield(1);
    a->stillOwn = a->answer != nullptr && std::string(a->answer) == a->prompt;
    return 0;
}

TEST_F(TextEntryThreads, TwoThreadsAnswersStayApart) {
    auto entry = rt::ComPtr<EchoEntry>::attach(new EchoEntry());
    ASSERT_TRUE(frontEndSlot<IFrontEndTextEntry>().registerObject(entry.get()));
    std::atomic<int> returned{0};
    Asker one{"the first thread's answer", &returned};
    Asker two{"the second", &returned};
    const int32_t a = qorThreadCreate(ask, &one, nullptr, 0, 0);
    const int32_t b = qorThreadCreate(ask, &two, nullptr, 0, 0);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    lockedCall([&] { return qorThreadJoin(a, nullptr); });
    lockedCall([&] { return qorThreadJoin(b, nullptr); });
    EXPECT_TRUE(one.stillOwn);
    EXPECT_TRUE(two.stillOwn);
    // Only the addresses are compared, since the threads have ended. Neither thread left before
    // both had their answers, so both buffers existed at once and a reused address can't explain a
    // match.
    EXPECT_NE(one.answer, two.answer) << "each thread has its own answer buffer";
    frontEndSlot<IFrontEndTextEntry>().unregister();
}

TEST(TextEntryExit, AnExitElsewhereEndsAWaitOnASilentFrontEnd) {
    auto entry = rt::ComPtr<frontend::TextEntry>::attach(new frontend::TextEntry());
    entry->queueAnswer({frontend::TextEntry::Answer::Kind::Never, {}, std::chrono::milliseconds(0)});
    ASSERT_TRUE(frontEndSlot<IFrontEndTextEntry>().registerObject(entry.get()));
    // The thread's entry is a plain function, so its lambda can't capture anything; a static is
    // how it reports back. A static keeps its value between runs, hence the reset on the next
    // line.
    static std::atomic<bool> workerReturned{false};
    workerReturned = false;
    {
        ThreadHarness harness;
        harness.runMain([&] {
            qorThreadCreate(
                [](void *) -> int32_t {
                    qorOSReadStringRead("anyone there?", 0);
                    workerReturned = true;
                    return 0;
                },
                nullptr, nullptr, 0, 0);
            // The exit must find the worker already asking. Without this wait the device could
            // exit before the thread had made its request, and the test would prove nothing about
            // waits.
            ASSERT_TRUE(waitUntil([&] { return entry->requests().size() == 1; }));
            lockedCall([] {
                qorDeviceExit(0);
                return 0;
            });
        });
        EXPECT_TRUE(harness.mainUnwound());
    }
    EXPECT_FALSE(workerReturned.load()) << "the waiting thread ended inside its wait";
    // Started is the wrong answer on purpose, so a status that was never written fails the check.
    AsyncStatus status = AsyncStatus::Started;
    ASSERT_EQ(entry->lastOperation()->get_Status(&status), S_OK);
    EXPECT_EQ(status, AsyncStatus::Canceled);
    frontEndSlot<IFrontEndTextEntry>().unregister();
}

} // namespace
