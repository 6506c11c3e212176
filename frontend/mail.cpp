// The scripted mail object's answers, the reading and logging of a sent mail, and its "mail ..." script lines.
#include "frontend/mail.h"

#include "frontend/script_reader.h"
#include "frontend/text.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"
#include "platform/rt/vector_view.h"
#include "platform/storage/storage_file.h"

namespace frontend {

namespace {

std::optional<std::string> textOf(const rt::HString &s) {
    if (s.get() == nullptr)
        return std::nullopt;
    return toUtf8(s.view());
}

std::optional<std::vector<std::string>> stringsOf(IVectorView<HSTRING> *view) {
    if (view == nullptr)
        return std::nullopt;
    uint32_t size = 0;
    rt::throwIfFailed(view->get_Size(&size));
    std::vector<std::string> out;
    for (uint32_t i = 0; i < size; ++i) {
        rt::HString item;
        rt::throwIfFailed(view->GetAt(i, item.put()));
        out.push_back(toUtf8(item.view()));
    }
    return out;
}

std::optional<std::vector<std::string>> pathsOf(IVectorView<IStorageFile *> *view) {
    if (view == nullptr)
        return std::nullopt;
    uint32_t size = 0;
    rt::throwIfFailed(view->get_Size(&size));
    std::vector<std::string> out;
    for (uint32_t i = 0; i < size; ++i) {
        rt::ComPtr<IStorageFile> file;
        rt::throwIfFailed(view->GetAt(i, file.put()));
        rt::HString path;
        if (file)
            rt::throwIfFailed(file->get_Path(path.put()));
        out.push_back(toUtf8(path.view()));
    }
    return out;
}

std::string textField(const std::optional<std::string> &text) { return text ? scriptQuote(*text) : "null"; }

std::string listField(const std::optional<std::vector<std::string>> &list) {
    if (!list)
        return "null";
    std::string out = "[";
    for (size_t i = 0; i < list->size(); ++i)
        out += (i ? "," : "") + scriptQuote((*list)[i]);
    return out + "]";
}

} // namespace

SentMail readMail(__IMailDataPublicNonVirtuals &mail) {
    SentMail out;
    rt::HString subject, body;
    rt::throwIfFailed(mail.get_Subject(subject.put()));
    rt::throwIfFailed(mail.get_Body(body.put()));
    rt::throwIfFailed(mail.get_IsHtml(&out.isHtml));
    rt::ComPtr<IVectorView<IStorageFile *>> attachments;
    rt::ComPtr<IVectorView<HSTRING>> to, cc, bcc;
    rt::throwIfFailed(mail.get_Attachments(attachments.put()));
    rt::throwIfFailed(mail.get_To(to.put()));
    rt::throwIfFailed(mail.get_Cc(cc.put()));
    rt::throwIfFailed(mail.get_Bcc(bcc.put()));
    out.subject = textOf(subject);
    out.body = textOf(body);
    out.attachments = pathsOf(attachments.get());
    out.to = stringsOf(to.get());
    out.cc = stringsOf(cc.get());
    out.bcc = stringsOf(bcc.get());
    return out;
}

std::string describeMail(const SentMail &mail) {
    return "subject=" + textField(mail.subject) + " body=" + textField(mail.body) +
           " html=" + (mail.isHtml ? "true" : "false") + " attachments=" + listField(mail.attachments) +
           " to=" + listField(mail.to) + " cc=" + listField(mail.cc) + " bcc=" + listField(mail.bcc);
}

void Mail::queueAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_.push(available);
}

void Mail::queueSend(bool accepted) {
    std::lock_guard lock(mutex_);
    send_.push(accepted);
}

std::vector<SentMail> Mail::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

rt::ComPtr<__IMailDataPublicNonVirtuals> Mail::lastMail() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void Mail::dropLastMail() {
    rt::ComPtr<__IMailDataPublicNonVirtuals> kept;
    {
        std::lock_guard lock(mutex_);
        kept = std::move(last_);
    }
    // Released outside the lock: the mail's release runs runtime code.
}

HRESULT Mail::IsAvailable(bool *available) {
    if (!available)
        return E_POINTER;
    *available = false;
    return calls_.call("IsAvailable", "", [&] {
        std::lock_guard lock(mutex_);
        *available = available_.next(true);
        return std::string(*available ? "true" : "false");
    });
}

HRESULT Mail::Send(__IMailDataPublicNonVirtuals *mail, bool *accepted) {
    if (!accepted)
        return E_POINTER;
    *accepted = false;
    if (!mail)
        return E_INVALIDARG;
    SentMail read;
    try {
        read = readMail(*mail);
    } catch (const rt::PlatformException &e) {
        calls_.logLine("Send", "unreadable", hresultText(e.hresult()));
        return e.hresult();
    }
    return calls_.call("Send", describeMail(read), [&] {
        std::lock_guard lock(mutex_);
        sent_.push_back(read);
        last_ = mail;
        *accepted = send_.next(true);
        return std::string(*accepted ? "true" : "false");
    });
}

namespace {

class MailService final : public ScriptedService {
public:
    explicit MailService(ServiceLog *log) : mail_(rt::ComPtr<Mail>::attach(new Mail(log))) {}
    ~MailService() override { unregister(); }

    const char *name() const override { return "mail"; }
    bool hasMethod(const std::string &m) const override { return m == "IsAvailable" || m == "Send"; }
    ScriptedCalls &calls() override { return mail_->calls(); }

    bool parse(const std::vector<std::string> &w, const ScriptPaths &, std::function<void()> *action,
               std::string *error) override {
        rt::ComPtr<Mail> mail = mail_;
        bool value = false;
        if (w.size() != 2 || (w[0] != "available" && w[0] != "send") || !parseScriptBool(w[1], &value)) {
            *error = "usage: mail available true|false | mail send true|false";
            return false;
        }
        if (w[0] == "available")
            *action = [mail, value] { mail->queueAvailable(value); };
        else
            *action = [mail, value] { mail->queueSend(value); };
        return true;
    }

    bool registerWith(const RuntimeLibrary &runtime, std::string *error) override {
        return shim_.add(runtime, u"qor_native.qorEMailShim", mail_.get(), "mail object", error);
    }

    // The run is over: the kept mail goes before the front end checks whether the runtime can unload.
    void stop() override { mail_->dropLastMail(); }
    void unregister() override {
        shim_.remove();
        mail_->dropLastMail();
    }

private:
    rt::ComPtr<Mail> mail_;
    ShimRegistration<__IqorEMailShimPublicNonVirtuals> shim_;
};

} // namespace

std::unique_ptr<ScriptedService> makeMailService(ServiceLog *log) { return std::make_unique<MailService>(log); }

} // namespace frontend
