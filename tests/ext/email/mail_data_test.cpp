// MailData's seven properties: a new mail holds nothing, a getter hands out the caller's own copy, a setter given
// the value already stored changes nothing, and a replacement releases the old value once.
#include <gtest/gtest.h>

#include <vector>

#include "ext/email/mail_data.h"
#include "platform/rt/vector_view.h"
#include "support/native_runtime.h"

namespace {

using qor_native::MailData;
using Strings = IVectorView<HSTRING>;

rt::ComPtr<MailData> newMail() { return rt::ComPtr<MailData>::attach(new MailData()); }

// The vector held owns the strings and handles only borrows them, so held must live until make has
// run. It is gone once this function returns, so the finished view cannot lean on it.
rt::ComPtr<Strings> strings(std::vector<const char16_t *> items) {
    std::vector<rt::HString> held;
    std::vector<HSTRING> handles;
    for (const char16_t *s : items)
        held.emplace_back(s);
    for (const auto &h : held)
        handles.push_back(h.get());
    return rt::VectorView<HSTRING>::make(handles);
}

// The object's references besides the caller's.
uint32_t referencesOf(IUnknown *object) {
    // The count cannot be read directly, so this uses two calls that cancel out: Release returns
    // what is left after it. The tests compare the number only with an earlier one taken in the
    // same way.
    object->AddRef();
    return object->Release();
}

TEST(MailData, ANewMailHoldsNothing) {
    auto mail = newMail();
    rt::HString subject, body;
    EXPECT_EQ(mail->get_Subject(subject.put()), S_OK);
    EXPECT_EQ(mail->get_Body(body.put()), S_OK);
    EXPECT_EQ(subject.get(), nullptr);
    EXPECT_EQ(body.get(), nullptr);
    // Starts as true so that the check fails if the getter returns S_OK without writing its
    // answer.
    bool html = true;
    EXPECT_EQ(mail->get_IsHtml(&html), S_OK);
    EXPECT_FALSE(html);
    rt::ComPtr<IVectorView<IStorageFile *>> attachments;
    rt::ComPtr<Strings> to, cc, bcc;
    EXPECT_EQ(mail->get_Attachments(attachments.put()), S_OK);
    EXPECT_EQ(mail->get_To(to.put()), S_OK);
    EXPECT_EQ(mail->get_Cc(cc.put()), S_OK);
    EXPECT_EQ(mail->get_Bcc(bcc.put()), S_OK);
    EXPECT_FALSE(attachments || to || cc || bcc);
    EXPECT_EQ(mail->get_Subject(nullptr), E_POINTER);
}

TEST(MailData, AStringEqualToTheStoredOneChangesNothing) {
    auto mail = newMail();
    rt::HString first(u"subject");
    ASSERT_EQ(mail->put_Subject(first.get()), S_OK);
    rt::HString stored;
    ASSERT_EQ(mail->get_Subject(stored.put()), S_OK);
    EXPECT_EQ(stored, u"subject");
    // Another string of the same characters: the stored one stays (a getter's copy is the same string).
    rt::HString same(u"subject");
    // The two strings must have different handles, or the comparison of handles below could not
    // tell a kept string from a replaced one.
    ASSERT_NE(same.get(), first.get());
    ASSERT_EQ(mail->put_Subject(same.get()), S_OK);
    rt::HString after;
    ASSERT_EQ(mail->get_Subject(after.put()), S_OK);
    EXPECT_EQ(after.get(), stored.get());
    // Another text replaces it; the null string clears it.
    ASSERT_EQ(mail->put_Subject(rt::HString(u"other").get()), S_OK);
    // The temporary string passed above is already destroyed, so the text read here must be held
    // by the mail itself.
    ASSERT_EQ(mail->get_Subject(after.put()), S_OK);
    EXPECT_EQ(after, u"other");
    ASSERT_EQ(mail->put_Subject(nullptr), S_OK);
    ASSERT_EQ(mail->get_Subject(after.put()), S_OK);
    EXPECT_EQ(after.get(), nullptr);
}

// The three address lists share one pair of signatures, so pointers to their setters and getters
// let one test body run over all of them.
struct ViewProperty {
    const char *name;
    HRESULT (MailData::*put)(Strings *);
    HRESULT (MailData::*get)(Strings **);
};

const ViewProperty kViews[] = {
    {"To", &MailData::put_To, &MailData::get_To},
    {"Cc", &MailData::put_Cc, &MailData::get_Cc},
    {"Bcc", &MailData::put_Bcc, &MailData::get_Bcc},
};

TEST(MailData, AViewIsKeptOnceAndAReplacementReleasesTheOldOneOnce) {
    for (const ViewProperty &p : kViews) {
        SCOPED_TRACE(p.name);
        auto mail = newMail();
        auto first = strings({u"a@example.org"});
        auto second = strings({u"b@example.org", u"c@example.org"});
        // Measured instead of assumed to be 1. The later checks for second use the same number,
        // which works because both views are made in the same way and each is held by one pointer
        // here. For first the count goes alone, +1 when set, still +1 when set again, +2 while got
        // holds it, and back to alone once replaced.
        const uint32_t alone = referencesOf(first.get());
        ASSERT_EQ(((*mail).*p.put)(first.get()), S_OK);
        EXPECT_EQ(referencesOf(first.get()), alone + 1);
        ASSERT_EQ(((*mail).*p.put)(first.get()), S_OK);
        EXPECT_EQ(referencesOf(first.get()), alone + 1) << "setting the stored view again adds nothing";
        {
            // The inner scope ends got's reference before the replacement; if it lived on, the
            // next count of first would be one too high.
            rt::ComPtr<Strings> got;
            ASSERT_EQ(((*mail).*p.get)(got.put()), S_OK);
            EXPECT_EQ(got.get(), first.get());
            EXPECT_EQ(referencesOf(first.get()), alone + 2) << "the getter's reference is the caller's";
        }
        ASSERT_EQ(((*mail).*p.put)(second.get()), S_OK);
        EXPECT_EQ(referencesOf(first.get()), alone) << "the old view is released once";
        EXPECT_EQ(referencesOf(second.get()), alone + 1);
        // Drops the only reference to the mail, so its destruction must give back the view it
        // still holds.
        mail = nullptr;
        EXPECT_EQ(referencesOf(second.get()), alone) << "the mail releases what it holds when it goes";
    }
}

TEST(MailData, TheAttachmentsAndTheFlagFollowTheSameRules) {
    auto mail = newMail();
    // An empty view is enough, since only its references are counted and no file is read.
    auto files = rt::VectorView<IStorageFile *>::make({});
    const uint32_t alone = referencesOf(files.get());
    ASSERT_EQ(mail->put_Attachments(files.get()), S_OK);
    ASSERT_EQ(mail->put_Attachments(files.get()), S_OK);
    EXPECT_EQ(referencesOf(files.get()), alone + 1);
    ASSERT_EQ(mail->put_Attachments(nullptr), S_OK);
    EXPECT_EQ(referencesOf(files.get()), alone);
    ASSERT_EQ(mail->put_IsHtml(true), S_OK);
    bool html = false;
    ASSERT_EQ(mail->get_IsHtml(&html), S_OK);
    EXPECT_TRUE(html);
}

TEST(MailData, TheFrontEndActivatesItThroughTheLibrary) {
    // The object is made by its class name and not with new. The factory hands out an
    // IInspectable, which must then answer for the mail interface before a property can be used.
    rt::ComPtr<IActivationFactory> factory = testsupport::nativeRuntime().factory(u"qor_native.MailData");
    ASSERT_TRUE(factory);
    rt::ComPtr<IInspectable> instance;
    ASSERT_EQ(factory->ActivateInstance(instance.put()), S_OK);
    rt::ComPtr<__IMailDataPublicNonVirtuals> mail;
    ASSERT_EQ(instance.as(&mail), S_OK);
    ASSERT_EQ(mail->put_Body(rt::HString(u"body").get()), S_OK);
    rt::HString body;
    ASSERT_EQ(mail->get_Body(body.put()), S_OK);
    EXPECT_EQ(body, u"body");
}

} // namespace
