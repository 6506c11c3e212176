// The e-mail extension's members against the front end's scripted mail object, with the file module on
// temporary package and local folders: one table of messages and the MailData each gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ext/email/email_extension.h"
#include "frontend/mail.h"
#include "fs/vfs_types.h"
#include "support/service_fixture.h"

namespace {

using Paths = std::optional<std::vector<std::string>>;

// Attachments are resolved to real files, so the fixture lays out known ones: a.txt is written
// only to the package folder, notes.txt and the directory "folder" only to the local one. The mail
// object is in its slot before the members are looked up.
class EMailTest : public service_test::ServiceFixture {
protected:
    void SetUp() override {
        startRuntime(true);
        writeFile(packageDir() / "a.txt");
        writeFile(localDir() / "notes.txt");
        std::filesystem::create_directories(localDir() / "folder");
        mail_ = rt::ComPtr<frontend::Mail>::attach(new frontend::Mail(&log_));
        ASSERT_TRUE(frontEndSlot<IFrontEndMail>().registerObject(mail_.get()));
        void *members[QOR_EMAIL_MEMBER_COUNT] = {};
        ASSERT_TRUE(lookUp("qorEMail", members));
    }
    void TearDown() override {
        // Two tests empty the slot themselves, and one of them leaves it empty, so this call may
        // find nothing registered.
        frontEndSlot<IFrontEndMail>().unregister();
        ServiceFixture::TearDown();
    }
    static void writeFile(const std::filesystem::path &path) { std::ofstream(path) << "content"; }

    frontend::ServiceLog log_;
    rt::ComPtr<frontend::Mail> mail_;
};

const char *const kTwo[] = {"a@example.org", "b@example.org"};
const char *const kWithNull[] = {"a@example.org", nullptr};

qorEMailAttachment attachment(const char *path) { return qorEMailAttachment{nullptr, nullptr, nullptr, path}; }

struct MessageCase {
    const char *label;
    const char *subject;
    // May be set while toCount is 0; the count alone then decides that there is no list.
    const char *const *to;
    uint32_t toCount;
    uint8_t isHtml;
    std::vector<const char *> attachments; // filePath of each record
    bool accept;
    // Expected:
    int32_t result;
    // No value stands for a null string, which the tests keep apart from an empty one.
    std::optional<std::string> subjectSent;
    bool htmlSent;
    std::optional<std::vector<std::string>> toSent;
    std::vector<const char *> attachedUnder; // files by their place: "package/a.txt"; empty: no list at all
};

const MessageCase kMessages[] = {
    {"a plain mail",
     "hello",
     kTwo,
     2,
     0,
     {},
     true,
     0,
     "hello",
     false,
     std::vector<std::string>{"a@example.org", "b@example.org"},
     {}},
    {"toCount 0 gives no To, not an empty one", "s", kTwo, 0, 0, {}, true, 0, "s", false, std::nullopt, {}},
    {"a null address gives the empty string",
     "s",
     kWithNull,
     2,
     0,
     {},
     true,
     0,
     "s",
     false,
     std::vector<std::string>{"a@example.org", ""},
     {}},
    {"a null subject stays null", nullptr, nullptr, 0, 0, {}, true, 0, std::nullopt, false, std::nullopt, {}},
    {"isHtml 2 is true", "s", nullptr, 0, 2, {}, true, 0, "s", true, std::nullopt, {}},
    {"a refused mail gives 1", "s", nullptr, 0, 0, {}, false, 1, "s", false, std::nullopt, {}},
    {"the first of two attachments missing",
     "s",
     nullptr,
     0,
     0,
     {"rom://missing.txt", "ram://notes.txt"},
     true,
     0,
     "s",
     false,
     std::nullopt,
     {"local/notes.txt"}},
    {"both attachments missing give no list",
     "s",
     nullptr,
     0,
     0,
     {"rom://missing.txt", "ram://gone.txt"},
     true,
     0,
     "s",
     false,
     std::nullopt,
     {}},
    {"a null filePath is skipped",
     "s",
     nullptr,
     0,
     0,
     {nullptr, "rom://a.txt"},
     true,
     0,
     "s",
     false,
     std::nullopt,
     {"package/a.txt"}},
    {"an unprefixed path resolves as the file system does",
     "s",
     nullptr,
     0,
     0,
     {"notes.txt", "a.txt"},
     true,
     0,
     "s",
     false,
     std::nullopt,
     {"local/notes.txt", "package/a.txt"}},
    {"a folder is no file", "s", nullptr, 0, 0, {"ram://folder"}, true, 0, "s", false, std::nullopt, {}},
    {"a path that leaves its drive is not mapped",
     "s",
     nullptr,
     0,
     0,
     {"rom://../local/notes.txt"},
     true,
     0,
     "s",
     false,
     std::nullopt,
     {}},
};

TEST_F(EMailTest, OneTableOfMessages) {
    // Send's answers are taken in order, one a mail.
    for (const MessageCase &c : kMessages)
        mail_->queueSend(c.accept);
    for (const MessageCase &c : kMessages) {
        SCOPED_TRACE(c.label);
        std::vector<qorEMailAttachment> records;
        for (const char *path : c.attachments)
            records.push_back(attachment(path));
        // The members go by position: subject, then the To, Cc and Bcc tables each followed by its
        // count, then body, HTML flag, attachments and their count. Cc and Bcc are null with count
        // 0 in every row, so both must be absent in the mail. The records vector has to stay alive
        // and unchanged until the send returns, because the message points into it.
        const qorEMailMessage message{c.subject,
                                      c.to,
                                      c.toCount,
                                      nullptr,
                                      0,
                                      nullptr,
                                      0,
                                      "body",
                                      c.isHtml,
                                      records.empty() ? nullptr : records.data(),
                                      static_cast<uint32_t>(records.size())};
        // Every row reaches the front end, the refused one included, so the list of sent mails
        // must grow by one whatever the result is.
        const size_t before = mail_->sent().size();
        EXPECT_EQ(qorEMailSendMail(&message), c.result);
        const auto sent = mail_->sent();
        ASSERT_EQ(sent.size(), before + 1);
        const frontend::SentMail &m = sent.back();
        EXPECT_EQ(m.subject, c.subjectSent);
        EXPECT_EQ(m.body, std::optional<std::string>("body"));
        EXPECT_EQ(m.isHtml, c.htmlSent);
        EXPECT_EQ(m.to, c.toSent);
        EXPECT_FALSE(m.cc.has_value());
        EXPECT_FALSE(m.bcc.has_value());
        if (c.attachedUnder.empty()) {
            EXPECT_FALSE(m.attachments.has_value());
        } else {
            ASSERT_TRUE(m.attachments.has_value());
            // The sizes must agree before the loop indexes both lists. The order counts too: files
            // must arrive in the order of their records, with the dropped ones closed up.
            ASSERT_EQ(m.attachments->size(), c.attachedUnder.size());
            for (size_t i = 0; i < c.attachedUnder.size(); ++i)
                EXPECT_EQ(std::filesystem::path((*m.attachments)[i]),
                          std::filesystem::path(packageDir()).parent_path() / c.attachedUnder[i]);
        }
    }
    EXPECT_EQ(qorExtGetDeviceError(email::kEMailHash), 0) << "the extension records no error of its own";
}

TEST_F(EMailTest, TheCcAndBccListsComeFromTheirOwnTables) {
    const char *const cc[] = {"c@example.org"};
    const char *const bcc[] = {"d@example.org", "e@example.org"};
    // The two lists differ in length and in addresses, so a swapped table or count would show. The
    // null body must arrive as no body, not as an empty string.
    const qorEMailMessage message{"s", nullptr, 0, cc, 1, bcc, 2, nullptr, 0, nullptr, 0};
    ASSERT_EQ(qorEMailSendMail(&message), 0);
    // Copied, so that m does not depend on how long the list returned by sent() lives.
    const frontend::SentMail m = mail_->sent().back();
    EXPECT_EQ(m.cc, (std::vector<std::string>{"c@example.org"}));
    EXPECT_EQ(m.bcc, (std::vector<std::string>{"d@example.org", "e@example.org"}));
    EXPECT_FALSE(m.body.has_value());
    EXPECT_EQ(log_.lines().back(), "mail Send subject=\"s\" body=null html=false attachments=null to=null "
                                   "cc=[\"c@example.org\"] bcc=[\"d@example.org\",\"e@example.org\"] -> true");
}

// A null message gives 1 and records nothing, while a null table with a count above 0 gives 1 and
// records kErrorBadParameter. Either way the front end is not called.
TEST_F(EMailTest, ANullMessageOrAMissingTableSendsNothing) {
    EXPECT_EQ(qorEMailSendMail(nullptr), 1);
    EXPECT_EQ(qorExtGetDeviceError(email::kEMailHash), 0);
    const qorEMailMessage noTo{"s", nullptr, 3, nullptr, 0, nullptr, 0, "b", 0, nullptr, 0};
    const qorEMailMessage noAttachments{"s", nullptr, 0, nullptr, 0, nullptr, 0, "b", 0, nullptr, 2};
    for (const qorEMailMessage *m : {&noTo, &noAttachments}) {
        EXPECT_EQ(qorEMailSendMail(m), 1);
        EXPECT_EQ(qorExtGetDeviceError(email::kEMailHash), kErrorBadParameter);
    }
    EXPECT_EQ(mail_->calls().callCount("Send"), 0);
    // Without a mail object the same messages give 1 and record nothing.
    frontEndSlot<IFrontEndMail>().unregister();
    // Error 0 for messages that gave kErrorBadParameter a moment ago shows the order of the
    // checks: the mail object is looked for first, and without one the tables are not examined.
    for (const qorEMailMessage *m : {&noTo, &noAttachments}) {
        EXPECT_EQ(qorEMailSendMail(m), 1);
        EXPECT_EQ(qorExtGetDeviceError(email::kEMailHash), 0);
    }
}

TEST_F(EMailTest, IsAvailableGivesTheFrontEndsAnswer) {
    mail_->queueAvailable(false);
    mail_->queueAvailable(true);
    EXPECT_EQ(qorEMailIsAvailable(), 0);
    EXPECT_EQ(qorEMailIsAvailable(), 1);
}

TEST_F(EMailTest, WithoutAMailObjectNoFileIsLookedUp) {
    const qorEMailAttachment unmapped[] = {attachment("rst://reserved.txt")};
    const qorEMailMessage message{"s", nullptr, 0, nullptr, 0, nullptr, 0, "b", 0, unmapped, 1};
    frontEndSlot<IFrontEndMail>().unregister();
    EXPECT_EQ(qorEMailSendMail(&message), 1);
    // The file device's error serves as the witness: mapping this path sets it, as the second half
    // of the test shows, so 0 here means that the send stopped before the attachments.
    EXPECT_EQ(errorPeek(kFileDevice).code, 0) << "the path was never mapped";
    // With the object the same path is mapped, and the mapping's failure is the file device's.
    ASSERT_TRUE(frontEndSlot<IFrontEndMail>().registerObject(mail_.get()));
    // A failed mapping does not fail the mail. It goes out with result 0 and, since its only
    // attachment was dropped, without a list.
    EXPECT_EQ(qorEMailSendMail(&message), 0);
    EXPECT_NE(errorPeek(kFileDevice).code, 0);
    EXPECT_FALSE(mail_->sent().back().attachments.has_value());
}

TEST_F(EMailTest, TheFrontEndMayKeepTheMailAfterSend) {
    const qorEMailMessage message{"kept", nullptr, 0, nullptr, 0, nullptr, 0, "b", 0, nullptr, 0};
    ASSERT_EQ(qorEMailSendMail(&message), 0);
    // Taken after the send has returned, so the mail must not be emptied when the call ends; the
    // reference held here then keeps it alive for the read.
    rt::ComPtr<__IMailDataPublicNonVirtuals> kept = mail_->lastMail();
    ASSERT_TRUE(kept);
    rt::HString subject;
    ASSERT_EQ(kept->get_Subject(subject.put()), S_OK);
    EXPECT_EQ(subject, u"kept");
}

} // namespace
