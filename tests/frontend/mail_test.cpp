// The front end's scripted mail object: its answers, and the mail as Send reads and logs it.
#include "frontend/mail.h"

#include <gtest/gtest.h>

#include "ext/email/mail_data.h"
#include "platform/rt/vector_view.h"

namespace {

// With nothing queued, IsAvailable answers true. Queued answers are used up in order except the
// last, which stays: false and true, asked three times, give false, true, true.
TEST(FrontEndMail, AnswersInOrderTheLastRepeatingTrueWithoutAny) {
    auto mail = rt::ComPtr<frontend::Mail>::attach(new frontend::Mail());
    bool available = false;
    ASSERT_EQ(mail->IsAvailable(&available), S_OK);
    EXPECT_TRUE(available);
    mail->queueAvailable(false);
    mail->queueAvailable(true);
    for (bool expected : {false, true, true}) {
        ASSERT_EQ(mail->IsAvailable(&available), S_OK);
        EXPECT_EQ(available, expected);
    }
    EXPECT_EQ(mail->Send(nullptr, &available), E_INVALIDARG);
}

// The log has to outlive the mail object, which gets its address.
TEST(FrontEndMail, SendReadsTheMailThroughItsGettersAndKeepsIt) {
    frontend::ServiceLog log;
    auto mail = rt::ComPtr<frontend::Mail>::attach(new frontend::Mail(&log));
    auto data = rt::ComPtr<qor_native::MailData>::attach(new qor_native::MailData());
    data->put_Subject(rt::HString(u"Hi \"you\"").get());
    data->put_IsHtml(true);
    rt::HString a(u"a@example.org");
    // The null HSTRING is an empty string and must come out as "", not be dropped from the list.
    data->put_To(rt::VectorView<HSTRING>::make({a.get(), nullptr}).get());
    // An empty list is set on purpose: it is logged as [], while cc and bcc, which are not set,
    // are logged as null.
    data->put_Attachments(rt::VectorView<IStorageFile *>::make({}).get());
    mail->queueSend(false);
    // Starts as the opposite of the queued answer, so the false below must come from Send.
    bool accepted = true;
    ASSERT_EQ(mail->Send(data.get(), &accepted), S_OK);
    EXPECT_FALSE(accepted);
    ASSERT_EQ(mail->sent().size(), 1u);
    const frontend::SentMail m = mail->sent()[0];
    EXPECT_EQ(m.subject, std::optional<std::string>("Hi \"you\""));
    EXPECT_FALSE(m.body.has_value());
    EXPECT_TRUE(m.isHtml);
    EXPECT_EQ(m.to, (std::vector<std::string>{"a@example.org", ""}));
    EXPECT_EQ(m.attachments, std::vector<std::string>{});
    EXPECT_EQ(log.lines().back(), "mail Send subject=\"Hi \\\"you\\\"\" body=null html=true attachments=[] "
                                  "to=[\"a@example.org\",\"\"] cc=null bcc=null -> false");
    // The very object is kept, not a copy of it.
    EXPECT_EQ(mail->lastMail().get(), static_cast<__IMailDataPublicNonVirtuals *>(data.get()));
    mail->dropLastMail();
    EXPECT_FALSE(mail->lastMail());
    EXPECT_EQ(mail->sent().size(), 1u) << "what Send read stays";
}

} // namespace
