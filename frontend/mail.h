// The front end's mail object: a scripted IFrontEndMail. IsAvailable and Send take the next queued answer (the
// last one repeating; true without any). Send reads the mail through its getters, logs it and keeps what it
// read. Scripts drive it through "mail ..." lines; tests through the same controls.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frontend/scripted_service.h"
#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

// A mail as Send read it (UTF-8). A property the mail did not have (a null string, no list) is empty here.
struct SentMail {
    std::optional<std::string> subject;
    std::optional<std::string> body;
    bool isHtml = false;
    std::optional<std::vector<std::string>> attachments; // the files' paths
    std::optional<std::vector<std::string>> to;
    std::optional<std::vector<std::string>> cc;
    std::optional<std::vector<std::string>> bcc;
};

// One line for the log: subject=... body=... html=... attachments=[...] to=[...] cc=[...] bcc=[...], null for a
// property the mail did not have.
std::string describeMail(const SentMail &mail);
// What the getters of a mail give; throws rt::PlatformException when one fails.
SentMail readMail(__IMailDataPublicNonVirtuals &mail);

class Mail final : public rt::RuntimeClass<Mail, IFrontEndMail> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.Mail"; }

    explicit Mail(ServiceLog *log = nullptr) : calls_("mail", log) {}

    void queueAvailable(bool available);
    void queueSend(bool accepted);
    std::vector<SentMail> sent() const;
    // The mail object of the last Send, as the front end may keep it.
    rt::ComPtr<__IMailDataPublicNonVirtuals> lastMail() const;
    // Lets the kept mail go: it is the runtime's object, and the runtime cannot unload while it lives.
    void dropLastMail();

    ScriptedCalls &calls() { return calls_; }

    HRESULT IsAvailable(bool *available) override;
    HRESULT Send(__IMailDataPublicNonVirtuals *mail, bool *accepted) override;

private:
    ScriptedCalls calls_;
    mutable std::mutex mutex_; // guards everything below
    AnswerQueue<bool> available_;
    AnswerQueue<bool> send_;
    std::vector<SentMail> sent_;
    rt::ComPtr<__IMailDataPublicNonVirtuals> last_;
};

// The "mail ..." lines of a services script:
//   mail available true|false   an answer of IsAvailable
//   mail send true|false        an answer of Send
std::unique_ptr<ScriptedService> makeMailService(ServiceLog *log);

} // namespace frontend
