// The front end's debug dialog prints each message and answers as configured.
#include "frontend/debug_dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"

namespace {

TEST(FrontEndDebugDialog, PrintsTheMessageAndAnswers) {
    char *buffer = nullptr;
    std::size_t size = 0;
    // The stream writes into memory that it allocates itself. The buffer and size are only
    // dependable after a flush or the close, and the buffer is then the caller's to free.
    std::FILE *out = open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    {
        // The dialog holds out, so it lives in an inner block and this pointer to it is gone
        // before the stream is closed.
        auto dialog = rt::ComPtr<frontend::DebugDialog>::attach(new frontend::DebugDialog(out));
        std::int32_t answer = -1;
        ASSERT_EQ(dialog->ShowMessage(rt::HString(u"No executable \u00E9").get(), 0, &answer), S_OK);
        EXPECT_EQ(answer, 0);
        dialog->setAnswer(2);
        // A null HSTRING is the empty string, so it prints as a message with no text.
        ASSERT_EQ(dialog->ShowMessage(nullptr, 3, &answer), S_OK);
        EXPECT_EQ(answer, 2);
        EXPECT_EQ(dialog->ShowMessage(nullptr, 0, nullptr), E_POINTER);
        auto messages = dialog->messages();
        // The call without a place for the answer was rejected before it was recorded or printed,
        // leaving two messages.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].text, "No executable \xC3\xA9");
        EXPECT_EQ(messages[1].type, 3);
    }
    std::fclose(out);
    std::string printed(buffer, size);
    std::free(buffer);
    EXPECT_EQ(printed, "qor-run: message (type 0): No executable \xC3\xA9\nqor-run: message (type 3): \n");
}

} // namespace
