// The front end's scripted text entry: each kind of answer as the operation it gives, at once or later.
#include "frontend/text_entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Answer = frontend::TextEntry::Answer;
using Kind = Answer::Kind;

AsyncStatus waitForEnd(IAsyncOperation<HSTRING> *op) {
    rt::ComPtr<IAsyncInfo> info;
    EXPECT_EQ(op->QueryInterface(info.put()), S_OK);
    AsyncStatus status = AsyncStatus::Started;
    for (int i = 0; i < 5000; ++i) {
        info->get_Status(&status);
        if (status != AsyncStatus::Started)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status;
}

TEST(FrontEndTextEntry, EachAnswerIsTheOperationItSays) {
    frontend::ServiceLog log;
    auto entry = rt::ComPtr<frontend::TextEntry>::attach(new frontend::TextEntry(&log));
    const struct {
        Answer answer;
        bool operation;
        AsyncStatus status;
        const char16_t *text;
        const char *logged;
    } cases[] = {
        {{Kind::Text, u"Ann", std::chrono::milliseconds(0)}, true, AsyncStatus::Completed, u"Ann", "\"Ann\""},
        {{Kind::Text, u"", std::chrono::milliseconds(0)}, true, AsyncStatus::Completed, u"", "empty"},
        {{Kind::Text, u"late", std::chrono::milliseconds(20)},
         true,
         AsyncStatus::Completed,
         u"late",
         "\"late\" after 20"},
        {{Kind::Cancel, u"", std::chrono::milliseconds(0)}, true, AsyncStatus::Canceled, nullptr, "cancel"},
        {{Kind::Error, u"", std::chrono::milliseconds(10)}, true, AsyncStatus::Error, nullptr, "error after 10"},
        {{Kind::NoOperation, u"", std::chrono::milliseconds(0)}, false, AsyncStatus::Started, nullptr, "null"},
    };
    for (const auto &c : cases)
        entry->queueAnswer(c.answer);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logged);
        rt::ComPtr<IAsyncOperation<HSTRING>> op;
        ASSERT_EQ(entry->RequestString(rt::HString(u"Name?").get(), nullptr, 3, op.put()), S_OK);
        EXPECT_EQ(static_cast<bool>(op), c.operation);
        EXPECT_EQ(log.lines().back(), std::string("text RequestString \"Name?\" \"\" 3 -> ") + c.logged);
        if (!op)
            continue;
        EXPECT_EQ(waitForEnd(op.get()), c.status);
        if (c.text != nullptr) {
            rt::HString text;
            ASSERT_EQ(op->GetResults(text.put()), S_OK);
            EXPECT_EQ(text, c.text);
        }
    }
    EXPECT_EQ(entry->requests().size(), std::size(cases));
    EXPECT_EQ(entry->requests()[0].flags, 3);
}

TEST(FrontEndTextEntry, ANeverAnsweredRequestStaysOpenUntilCancelled) {
    auto entry = rt::ComPtr<frontend::TextEntry>::attach(new frontend::TextEntry());
    entry->queueAnswer({Kind::Never, u"", std::chrono::milliseconds(0)});
    rt::ComPtr<IAsyncOperation<HSTRING>> op;
    ASSERT_EQ(entry->RequestString(nullptr, nullptr, 0, op.put()), S_OK);
    AsyncStatus status = AsyncStatus::Completed;
    ASSERT_EQ(entry->lastOperation()->get_Status(&status), S_OK);
    EXPECT_EQ(status, AsyncStatus::Started);
    entry->lastOperation()->Cancel();
    EXPECT_EQ(waitForEnd(op.get()), AsyncStatus::Canceled);
}

} // namespace
