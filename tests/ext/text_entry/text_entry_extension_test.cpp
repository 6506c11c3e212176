// The text-entry members against the front end's scripted text entry: what the request passes, how the answer
// is cut into the answer buffer, what ends a request without an answer, and that the waiting thread's timers and
// events run while it waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/device/device_core.h"
#include "core/device/device_yield.h"
#include "core/events/event_timer_entries.h"
#include "core/threads/thread_records.h"
#include "ext/text_entry/text_entry_extension.h"
#include "frontend/text_entry.h"
#include "support/service_fixture.h"

namespace {

using Answer = frontend::TextEntry::Answer;
using Kind = Answer::Kind;

class TextEntryTest : public service_test::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        entry_ = rt::ComPtr<frontend::TextEntry>::attach(new frontend::TextEntry(&log_));
        ASSERT_TRUE(frontEndSlot<IFrontEndTextEntry>().registerObject(entry_.get()));
        void *members[QOR_OSREADSTRING_MEMBER_COUNT] = {};
        ASSERT_TRUE(lookUp("qorOSReadString", members));
    }
    void TearDown() override {
        // The quit flag is global and outlives the fixture. Left set by the quit test, it would
        // cancel the waits of the tests that follow.
        deviceCoreState().quitRequested.store(0);
        frontEndSlot<IFrontEndTextEntry>().unregister();
        ServiceFixture::TearDown();
    }
    void answer(Kind kind, std::u16string text = {}, int ms = 0) {
        entry_->queueAnswer(Answer{kind, std::move(text), std::chrono::milliseconds(ms)});
    }

    // The text entry writes to this log through a plain pointer. Members are destroyed in reverse
    // order, so the log has to be declared before entry_ to outlive it.
    frontend::ServiceLog log_;
    rt::ComPtr<frontend::TextEntry> entry_;
};

struct AnswerCase {
    const char *label;
    Answer answer;
    const char *expected; // null: the request gives null
    int32_t error;
};

const std::u16string k2000(2000, u'a');
// 1022 letters, then a three-byte character across the cut at byte 1023.
const std::u16string kAcross = std::u16string(1022, u'b') + u"\u20AC";

// Among these rows only the failed operation sets an error; an empty answer, a cancellation and no
// operation at all are a plain null. The row with the leading NUL gives its length, 2, because a
// string built from the pointer alone would stop at the NUL and repeat the empty row.
const AnswerCase kAnswers[] = {
    {"a text at once", {Kind::Text, u"hello", std::chrono::milliseconds(0)}, "hello", 0},
    {"a text later", {Kind::Text, u"later", std::chrono::milliseconds(30)}, "later", 0},
    {"non-ASCII text", {Kind::Text, u"\u00E9t\u00E9", std::chrono::milliseconds(0)}, "\xC3\xA9t\xC3\xA9", 0},
    {"the empty answer", {Kind::Text, u"", std::chrono::milliseconds(0)}, nullptr, 0},
    {"an answer that starts with NUL",
     {Kind::Text, std::u16string(u"\0x", 2), std::chrono::milliseconds(0)},
     nullptr,
     0},
    {"a cancellation", {Kind::Cancel, u"", std::chrono::milliseconds(20)}, nullptr, 0},
    {"a failed operation", {Kind::Error, u"", std::chrono::milliseconds(20)}, nullptr, kErrorFailed},
    {"no operation", {Kind::NoOperation, u"", std::chrono::milliseconds(0)}, nullptr, 0},
};

TEST_F(TextEntryTest, OneTableOfAnswers) {
    // Answers are taken in order, one a request.
    for (const AnswerCase &c : kAnswers)
        entry_->queueAnswer(c.answer);
    // This loop must go through the table in the same order as the one that queued the answers, or
    // requests and expectations would no longer match.
    for (const AnswerCase &c : kAnswers) {
        SCOPED_TRACE(c.label);
        const char *got = qorOSReadStringRead("prompt", 0);
        if (c.expected == nullptr)
            EXPECT_EQ(got, nullptr);
        else
            EXPECT_STREQ(got, c.expected);
        // The row after the failed operation expects 0 again, so an error must not carry over from
        // one request to the next.
        EXPECT_EQ(qorExtGetDeviceError(text_entry::kOSReadStringHash), c.error);
    }
}

TEST_F(TextEntryTest, ALongAnswerIsCutAt1023BytesAtACharacterBoundary) {
    answer(Kind::Text, k2000);
    answer(Kind::Text, kAcross);
    const char *got = qorOSReadStringRead("p", 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), std::string(1023, 'a'));
    got = qorOSReadStringRead("p", 0);
    ASSERT_NE(got, nullptr);
    // The text is 1022 + 3 = 1025 bytes long. Just one byte of the last character would fit below
    // the limit, and a lone first byte is not valid UTF-8, so the result is 1022 bytes and not
    // 1023.
    EXPECT_EQ(std::string(got), std::string(1022, 'b')) << "the character across the cut is left out whole";
}

TEST_F(TextEntryTest, TheRequestPassesPromptDefaultAndFlags) {
    answer(Kind::Text, u"x");
    qorOSReadStringRead("Your name?", 5);
    qorOSReadStringReadWithDefault("Again?", "Ann", -1);
    // A null prompt or default reaches the front end as an empty string.
    qorOSReadStringReadWithDefault(nullptr, nullptr, 0);
    const auto requests = entry_->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].prompt, "Your name?");
    EXPECT_EQ(requests[0].defaultText, "");
    EXPECT_EQ(requests[0].flags, 5);
    EXPECT_EQ(requests[1].prompt, "Again?");
    EXPECT_EQ(requests[1].defaultText, "Ann");
    EXPECT_EQ(requests[1].flags, -1);
    EXPECT_EQ(requests[2].prompt, "");
    EXPECT_EQ(requests[2].defaultText, "");
    // One answer was queued for three requests, yet the second request also got "x": the scripted
    // entry repeats its last answer.
    EXPECT_EQ(log_.lines()[1], "text RequestString \"Again?\" \"Ann\" -1 -> \"x\"");
}

TEST_F(TextEntryTest, Entries2And3AreEntries0And1) {
    void *members[QOR_OSREADSTRING_MEMBER_COUNT] = {};
    ASSERT_TRUE(lookUp("qorOSReadString", members));
    EXPECT_EQ(members[0], reinterpret_cast<void *>(&qorOSReadStringRead));
    EXPECT_EQ(members[1], reinterpret_cast<void *>(&qorOSReadStringReadWithDefault));
    // The third and fourth slots hold the very same functions, not wrappers, so a caller may use
    // either pair.
    EXPECT_EQ(members[2], members[0]);
    EXPECT_EQ(members[3], members[1]);
}

TEST_F(TextEntryTest, TheNextRequestOnTheThreadOverwritesTheAnswer) {
    answer(Kind::Text, u"first");
    answer(Kind::Text, u"second");
    const char *first = qorOSReadStringRead("p", 0);
    ASSERT_STREQ(first, "first");
    const char *second = qorOSReadStringRead("p", 0);
    // The thread's answers share one buffer, so the address stays the same while the text changes
    // under the earlier pointer. A caller that needs an answer for longer must copy it before the
    // next request.
    EXPECT_EQ(second, first);
    EXPECT_STREQ(first, "second");
}

// The second argument is the pointer given to qorTimerSetTimer. The callback runs while the
// request is waiting, so the last operation is the one being waited for.
int32_t answerFromTimer(void *, void *entry) {
    auto *e = static_cast<frontend::TextEntry *>(entry);
    e->lastOperation()->complete(rt::HString(u"from the timer").get());
    return 0;
}

TEST_F(TextEntryTest, TheWaitingThreadsTimerFiresAndCanEndTheWait) {
    // The scripted entry never answers, so the timer is the only thing that can end this wait. If
    // the wait did not run the thread's timers, the test would hang.
    answer(Kind::Never);
    ASSERT_EQ(qorTimerSetTimer(30, answerFromTimer, entry_.get()), 0);
    EXPECT_STREQ(qorOSReadStringRead("p", 0), "from the timer");
}

std::atomic<int> gEvents{0};
int32_t countEvent(void *, void *) {
    gEvents.fetch_add(1);
    return 0;
}

TEST_F(TextEntryTest, TheWaitingThreadsEventsRunWhileItWaits) {
    gEvents = 0;
    // The delay of 200 ms holds the wait open long enough for the other thread to post its event
    // into it.
    answer(Kind::Text, u"done", 200);
    // The id is taken here because inside the poster the same call would ask about the poster and
    // not the waiting thread.
    const int32_t self = qorThreadGetCurrent();
    std::thread poster([self] { qorThreadEnqueueCallback(self, countEvent, nullptr); });
    EXPECT_STREQ(qorOSReadStringRead("p", 0), "done");
    poster.join();
    EXPECT_EQ(gEvents.load(), 1);
}

TEST_F(TextEntryTest, AQuitRequestCancelsTheWaitWithNull) {
    answer(Kind::Never);
    std::thread quitter([] {
        // The pause lets the request start first, so that the quit arrives in the middle of the
        // wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        qorDeviceRequestQuit();
    });
    EXPECT_EQ(qorOSReadStringRead("p", 0), nullptr);
    quitter.join();
    AsyncStatus status = AsyncStatus::Started;
    ASSERT_EQ(entry_->lastOperation()->get_Status(&status), S_OK);
    EXPECT_EQ(status, AsyncStatus::Canceled);
    // A quit counts as a cancellation, not a failure, so no error is left behind.
    EXPECT_EQ(qorExtGetDeviceError(text_entry::kOSReadStringHash), 0);
}

TEST_F(TextEntryTest, AThreadTheRuntimeDoesNotKnowGetsNullWithoutARequest) {
    answer(Kind::Text, u"never asked");
    // The pointer starts as something other than null, so null at the end can come only from the
    // call. It is never read through.
    const char *got = reinterpret_cast<const char *>(1);
    std::thread other([&] { got = qorOSReadStringRead("p", 0); });
    other.join();
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(entry_->calls().callCount("RequestString"), 0);
}

} // namespace
