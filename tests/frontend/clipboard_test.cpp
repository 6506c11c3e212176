// The front end's scripted clipboard: what SetText keeps, what GetText gives, a refusal, and the log.
#include "frontend/clipboard.h"

#include <gtest/gtest.h>

#include "platform/rt/string.h"

namespace {

TEST(FrontEndClipboard, KeepsWhatItIsGivenUnlessToldToRefuse) {
    frontend::ServiceLog log;
    auto board = rt::ComPtr<frontend::Clipboard>::attach(new frontend::Clipboard(&log));
    rt::HString text;
    ASSERT_EQ(board->GetText(text.put()), S_OK);
    // An empty clipboard is not an error: the call succeeds and gives the null HSTRING.
    EXPECT_EQ(text.get(), nullptr);
    bool accepted = false;
    ASSERT_EQ(board->SetText(rt::HString(u"tab\there").get(), &accepted), S_OK);
    EXPECT_TRUE(accepted);
    board->refuseNext();
    // A refusal is a successful call that answers false, unlike a scripted failure, which returns
    // an error HRESULT.
    ASSERT_EQ(board->SetText(rt::HString(u"refused").get(), &accepted), S_OK);
    EXPECT_FALSE(accepted);
    ASSERT_EQ(board->SetText(rt::HString(u"accepted again").get(), &accepted), S_OK);
    EXPECT_TRUE(accepted) << "a refusal is for the next call only";
    ASSERT_EQ(board->GetText(text.put()), S_OK);
    EXPECT_EQ(text, u"accepted again");
    // Each call leaves one line. Texts are quoted and their control characters escaped, so a tab
    // cannot break up the log, while an empty clipboard is written as a bare word.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "clipboard GetText -> empty",
                               "clipboard SetText \"tab\\there\" -> true",
                               "clipboard SetText \"refused\" -> false",
                               "clipboard SetText \"accepted again\" -> true",
                               "clipboard GetText -> \"accepted again\"",
                           }));
    // The null checks come after the log comparison, which therefore says nothing about whether
    // such calls are logged.
    EXPECT_EQ(board->SetText(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(board->GetText(nullptr), E_POINTER);
}

TEST(FrontEndClipboard, AScriptedFailureComesBeforeTheWork) {
    // The log is optional: this clipboard is made without one.
    auto board = rt::ComPtr<frontend::Clipboard>::attach(new frontend::Clipboard());
    board->setText(u"kept");
    board->calls().failNext("SetText", E_ACCESSDENIED);
    bool accepted = true;
    EXPECT_EQ(board->SetText(rt::HString(u"lost").get(), &accepted), E_ACCESSDENIED);
    // The flag went in as true, so the failing call must clear it, and the stored text must stay
    // as it was.
    EXPECT_FALSE(accepted);
    EXPECT_EQ(board->text(), u"kept");
}

} // namespace
