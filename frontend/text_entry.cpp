// The scripted text entry's requests and their operations, and its "text ..." script lines.
#include "frontend/text_entry.h"

#include "frontend/script_reader.h"
#include "frontend/text.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"
#include "platform/rt/task_pool.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

namespace {

using Kind = TextEntry::Answer::Kind;

// Gives the result that RequestString hands to the call log, in the words of the script lines: a
// cancellation after 50 ms reads "cancel after 50". An empty text is written as the word empty.
std::string answerText(const TextEntry::Answer &a) {
    std::string text;
    switch (a.kind) {
    case Kind::Text:
        text = a.text.empty() ? "empty" : scriptQuote(toUtf8(a.text));
        break;
    case Kind::Cancel:
        text = "cancel";
        break;
    case Kind::Error:
        text = "error";
        break;
    case Kind::NoOperation:
        text = "null";
        break;
    case Kind::Never:
        text = "never";
        break;
    }
    if (a.after.count() > 0)
        text += " after " + std::to_string(a.after.count());
    return text;
}

// Ends the operation as the answer says; a cancelled operation ignores it.
void finish(const rt::ComPtr<rt::AsyncOperation<HSTRING>> &op, const TextEntry::Answer &a) {
    // Never matches no branch, so its operation stays pending until someone else ends it.
    if (a.kind == Kind::Text)
        op->complete(rt::HString(a.text).get());
    else if (a.kind == Kind::Cancel)
        op->Cancel();
    else if (a.kind == Kind::Error)
        op->fail(E_FAIL);
}

} // namespace

void TextEntry::queueAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push(std::move(answer));
}

// Returns a copy made under the lock, so the caller can read it while further requests arrive.
std::vector<TextEntry::Request> TextEntry::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// The caller gets its own reference, which stays valid when a later request replaces last_.
rt::ComPtr<rt::AsyncOperation<HSTRING>> TextEntry::lastOperation() const {
    std::lock_guard lock(mutex_);
    return last_;
}

HRESULT TextEntry::RequestString(HSTRING prompt, HSTRING defaultText, std::int32_t flags,
                                 IAsyncOperation<HSTRING> **operation) {
    if (!operation)
        return E_POINTER;
    *operation = nullptr;
    // The strings are converted to UTF-8 up front, for both the call's log arguments and the
    // stored request.
    Request request{toUtf8(rt::HString::copyOf(prompt).view()), toUtf8(rt::HString::copyOf(defaultText).view()), flags};
    const std::string args =
        scriptQuote(request.prompt) + " " + scriptQuote(request.defaultText) + " " + std::to_string(flags);
    return calls_.call("RequestString", args, [&] {
        Answer answer;
        rt::ComPtr<rt::AsyncOperation<HSTRING>> op;
        {
            // Recording the request, taking its answer and setting last_ happen under one lock, so
            // requests from several threads are paired with answers in the order they are
            // recorded.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            // The default answer handed over here is of kind NoOperation.
            answer = answers_.next(Answer{});
            if (answer.kind != Kind::NoOperation)
                op = rt::ComPtr<rt::AsyncOperation<HSTRING>>::attach(new rt::AsyncOperation<HSTRING>());
            // Also clears the previous operation when this request gives none.
            last_ = op;
        }
        // Runs after the lock is released, so whatever finishing sets off can call back into this
        // object without deadlocking on mutex_. Without a delay the operation has already ended
        // when the caller receives it. The delayed task holds its own reference and a copy of the
        // answer, so it does not need this object to live on.
        if (op) {
            if (answer.after.count() > 0)
                rt::taskPoolRunAfter(answer.after, [op, answer] { finish(op, answer); });
            else
                finish(op, answer);
            *operation = rt::ComPtr<IAsyncOperation<HSTRING>>(op).detach();
        }
        return answerText(answer);
    });
}

namespace {

// Connects the script to one TextEntry: parse turns lines into queued answers, and registerWith
// puts that same object behind the runtime's shim.
class TextEntryService final : public ScriptedService {
public:
    explicit TextEntryService(ServiceLog *log) : entry_(rt::ComPtr<TextEntry>::attach(new TextEntry(log))) {}
    ~TextEntryService() override { unregister(); }

    const char *name() const override { return "text"; }
    bool hasMethod(const std::string &m) const override { return m == "RequestString"; }
    ScriptedCalls &calls() override { return entry_->calls(); }

    // Only checks the line and builds the action; nothing is queued until the action runs. The
    // action holds its own reference to the entry, so it does not depend on this service still
    // existing.
    bool parse(const std::vector<std::string> &w, const ScriptPaths &, std::function<void()> *action,
               std::string *error) override {
        rt::ComPtr<TextEntry> entry = entry_;
        auto usage = [error] {
            *error = "usage: text answer \"T\"|empty|cancel|error|null [after MS]";
            return false;
        };
        // Either "answer" and a value, or those two followed by "after" and a number; three words
        // are refused.
        if ((w.size() != 2 && w.size() != 4) || w[0] != "answer")
            return usage();
        TextEntry::Answer answer;
        const std::string &what = w[1];
        // A word that is not one of the four keywords is itself the text to answer with. "empty"
        // is also of kind Text, with its text left empty.
        answer.kind = what == "empty"    ? Kind::Text
                      : what == "cancel" ? Kind::Cancel
                      : what == "error"  ? Kind::Error
                      : what == "null"   ? Kind::NoOperation
                                         : Kind::Text;
        if (answer.kind == Kind::Text && what != "empty")
            answer.text = toUtf16(what);
        if (w.size() == 4) {
            int32_t ms = 0;
            // Negative delays are refused; "after 0" behaves as if no delay were given.
            if (w[2] != "after" || !parseScriptInt32(w[3], &ms) || ms < 0)
                return usage();
            answer.after = std::chrono::milliseconds(ms);
        }
        *action = [entry, answer] { entry->queueAnswer(answer); };
        return true;
    }

    bool registerWith(const RuntimeLibrary &runtime, std::string *error) override {
        return shim_.add(runtime, u"qor_native.qorOSReadStringShim", entry_.get(), "text-entry object", error);
    }

    void unregister() override { shim_.remove(); }

private:
    rt::ComPtr<TextEntry> entry_;
    ShimRegistration<__IqorOSReadStringShimPublicNonVirtuals> shim_;
};

} // namespace

std::unique_ptr<ScriptedService> makeTextEntryService(ServiceLog *log) {
    return std::make_unique<TextEntryService>(log);
}

} // namespace frontend
