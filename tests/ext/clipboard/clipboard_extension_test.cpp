// The clipboard's two members against the front end's scripted clipboard: what reaches the front end and what
// comes back into the application's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ext/clipboard/clipboard_extension.h"
#include "frontend/clipboard.h"
#include "support/service_fixture.h"

namespace {

// Calls the clipboard extension's exported functions against a scripted front-end clipboard and
// checks the results, the text the board then holds and the number of front-end calls. The fixture
// puts one board into the front-end slot before each of its tests and then looks up the
// extension's members, so the calls under test end at board_. Both tables run all their rows on
// one board, so each row sets the board's text first and compares call counts as differences. The
// last test stays outside the fixture because it must begin with an empty slot.
class ClipboardTest : public service_test::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        board_ = rt::ComPtr<frontend::Clipboard>::attach(new frontend::Clipboard(&log_));
        ASSERT_TRUE(frontEndSlot<IFrontEndClipboard>().registerObject(board_.get()));
        void *members[QOR_CLIPBOARD_MEMBER_COUNT] = {};
        ASSERT_TRUE(lookUp("qorClipboard", members));
    }
    void TearDown() override {
        ServiceFixture::TearDown();
        frontEndSlot<IFrontEndClipboard>().unregister();
    }

    // Declared before board_, which is given its address: members are destroyed in reverse order,
    // so the log outlives the fixture's reference to the board.
    frontend::ServiceLog log_;
    rt::ComPtr<frontend::Clipboard> board_;
};

struct SetCase {
    const char *label;
    const char *text;
    bool refuse;
    int32_t result;
    int calls;                      // of the front end's SetText
    const char16_t *clipboardAfter; // the clipboard held u"before" first
};

// The first three rows stop before the front end and leave u"before" in place. A refusal also
// gives 1, but only after the front end has been asked, so its call count is 1.
const SetCase kSetCases[] = {
    {"null text", nullptr, false, 1, 0, u"before"},
    {"empty text", "", false, 1, 0, u"before"},
    {"invalid UTF-8 converts to the empty string", "a\xFF", false, 1, 0, u"before"},
    {"plain text", "hello", false, 0, 1, u"hello"},
    {"non-ASCII text", "gr\xC3\xBC\xC3\x9F", false, 0, 1, u"gr\u00FC\u00DF"},
    {"a refusal", "hello", true, 1, 1, u"before"},
};

TEST_F(ClipboardTest, SetTextTable) {
    for (const SetCase &c : kSetCases) {
        SCOPED_TRACE(c.label);
        board_->setText(u"before");
        if (c.refuse)
            board_->refuseNext();
        const int before = board_->calls().callCount("SetText");
        EXPECT_EQ(qorClipboardSetText(c.text), c.result);
        EXPECT_EQ(board_->calls().callCount("SetText") - before, c.calls);
        EXPECT_EQ(board_->text(), c.clipboardAfter);
        EXPECT_EQ(qorClipboardGetError(), 0);
    }
}

struct GetCase {
    const char *label;
    std::u16string clipboard;
    bool nullBuffer;
    int32_t size;
    int32_t result;
    std::string buffer; // what the 8-byte buffer, filled with 'X', then holds
};

const GetCase kGetCases[] = {
    {"a cut to the buffer", u"abcdef", false, 4, 3, std::string("abc\0XXXX", 8)},
    {"the whole text", u"abcdef", false, 8, 6, std::string("abcdef\0X", 8)},
    {"an empty clipboard leaves the buffer", u"", false, 8, 0, "XXXXXXXX"},
    {"a null buffer", u"abcdef", true, 8, 0, "XXXXXXXX"},
    {"size 0", u"abcdef", false, 0, 0, "XXXXXXXX"},
    {"a negative size", u"abcdef", false, -5, 0, "XXXXXXXX"},
    {"a NUL ends the text", std::u16string(u"ab\0cd", 5), false, 8, 2, std::string("ab\0XXXXX", 8)},
    // The euro sign is three bytes: a cut inside it leaves it out whole.
    {"a character across the cut", u"a\u20ACb", false, 3, 1, std::string("a\0XXXXXX", 8)},
    {"a character that fits", u"a\u20ACb", false, 5, 4, std::string("a\xE2\x82\xAC\0XXX", 8)},
};

TEST_F(ClipboardTest, GetTextTable) {
    for (const GetCase &c : kGetCases) {
        SCOPED_TRACE(c.label);
        board_->setText(c.clipboard);
        char buffer[8];
        std::memset(buffer, 'X', sizeof buffer);
        const int before = board_->calls().callCount("GetText");
        EXPECT_EQ(qorClipboardGetText(c.nullBuffer ? nullptr : buffer, c.size), c.result);
        // All eight bytes are compared, zeros included, so a write past the closing zero or past
        // the given size shows as a lost 'X'.
        EXPECT_EQ(std::string(buffer, sizeof buffer), c.buffer);
        EXPECT_EQ(board_->calls().callCount("GetText") - before, 1);
    }
}

TEST_F(ClipboardTest, WhatIsSetIsWhatIsRead) {
    ASSERT_EQ(qorClipboardSetText("round trip"), 0);
    char buffer[32] = {};
    EXPECT_EQ(qorClipboardGetText(buffer, sizeof buffer), 10);
    EXPECT_STREQ(buffer, "round trip");
    EXPECT_EQ(qorClipboardReserved(), 0);
    const auto lines = log_.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "clipboard SetText \"round trip\" -> true");
    EXPECT_EQ(lines[1], "clipboard GetText -> \"round trip\"");
}

TEST(ClipboardStart, TheStartNeedsAClipboardObject) {
    EXPECT_EQ(clipboard::qorClipboardInit(), 1);
    auto board = rt::ComPtr<frontend::Clipboard>::attach(new frontend::Clipboard());
    ASSERT_TRUE(frontEndSlot<IFrontEndClipboard>().registerObject(board.get()));
    EXPECT_EQ(clipboard::qorClipboardInit(), 0);
    frontEndSlot<IFrontEndClipboard>().unregister();
}

} // namespace
