// The scripted clipboard's calls and its "clipboard ..." script lines.
#include "frontend/clipboard.h"

#include "frontend/script_reader.h"
#include "frontend/text.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

void Clipboard::setText(std::u16string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

std::u16string Clipboard::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

// Refusals add up: two calls before any SetText make the next two answer false.
void Clipboard::refuseNext() {
    std::lock_guard lock(mutex_);
    ++refusals_;
}

// The answer starts as false, so only the path that stores the text has to change it. The text is
// copied first, and that copy serves both the quoted argument and the stored value.
HRESULT Clipboard::SetText(HSTRING text, bool *accepted) {
    if (!accepted)
        return E_POINTER;
    *accepted = false;
    const rt::HString given = rt::HString::copyOf(text);
    return calls_.call("SetText", scriptQuote(toUtf8(given.view())), [&] {
        // Locked inside the lambda, so mutex_ is not held when calls_.call is entered.
        std::lock_guard lock(mutex_);
        if (refusals_ > 0) {
            // One refusal is used up per call, and the return comes before text_ is touched.
            --refusals_;
            return std::string("false");
        }
        text_ = std::u16string(given.view());
        *accepted = true;
        return std::string("true");
    });
}

// An empty clipboard leaves *text null, which is how an HSTRING represents the empty string.
// Otherwise the caller receives a string of its own through detach and has to delete it.
HRESULT Clipboard::GetText(HSTRING *text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return calls_.call("GetText", "", [&] {
        std::lock_guard lock(mutex_);
        if (text_.empty())
            return std::string("empty");
        *text = rt::HString(text_).detach();
        return scriptQuote(toUtf8(text_));
    });
}

namespace {

class ClipboardService final : public ScriptedService {
public:
    explicit ClipboardService(ServiceLog *log) : clipboard_(rt::ComPtr<Clipboard>::attach(new Clipboard(log))) {}
    // Takes the registration out while clipboard_ is still held.
    ~ClipboardService() override { unregister(); }

    const char *name() const override { return "clipboard"; }
    bool hasMethod(const std::string &m) const override { return m == "SetText" || m == "GetText"; }
    ScriptedCalls &calls() override { return clipboard_->calls(); }

    // Only checks the words and builds the action; the clipboard changes when the action is run.
    // The words start after "clipboard", so {"text", "T"} stores T, and a wrong word count gives
    // the usage text.
    bool parse(const std::vector<std::string> &w, const ScriptPaths &, std::function<void()> *action,
               std::string *error) override {
        // The actions capture this local pointer and not the service, so each one keeps the
        // clipboard alive for as long as it exists.
        rt::ComPtr<Clipboard> clipboard = clipboard_;
        const std::string command = w.empty() ? std::string() : w[0];
        if (command == "text" && w.size() == 2) {
            // Converted once here, so the action only has to store the finished UTF-16 text.
            const std::u16string text = toUtf16(w[1]);
            *action = [clipboard, text] { clipboard->setText(text); };
        } else if (command == "empty" && w.size() == 1) {
            *action = [clipboard] { clipboard->setText({}); };
        } else if (command == "refuse" && w.size() == 1) {
            *action = [clipboard] { clipboard->refuseNext(); };
        } else {
            *error = "usage: clipboard text \"T\" | clipboard empty | clipboard refuse";
            return false;
        }
        return true;
    }

    // Hands over the same object that the script actions change, so the app's calls see what the
    // script has set.
    bool registerWith(const RuntimeLibrary &runtime, std::string *error) override {
        return shim_.add(runtime, u"qor_native.qorClipboardShim", clipboard_.get(), "clipboard", error);
    }

    void unregister() override { shim_.remove(); }

private:
    rt::ComPtr<Clipboard> clipboard_;
    ShimRegistration<__IqorClipboardShimPublicNonVirtuals> shim_;
};

} // namespace

std::unique_ptr<ScriptedService> makeClipboardService(ServiceLog *log) {
    return std::make_unique<ClipboardService>(log);
}

} // namespace frontend
