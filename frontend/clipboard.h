// The front end's clipboard: a scripted IFrontEndClipboard holding one text. SetText stores the text it is given
// unless it was told to refuse the next one; GetText answers the stored text. Scripts drive it through
// "clipboard ..." lines; tests through the same controls.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "frontend/scripted_service.h"
#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"

namespace frontend {

class Clipboard final : public rt::RuntimeClass<Clipboard, IFrontEndClipboard> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.Clipboard"; }

    explicit Clipboard(ServiceLog *log = nullptr) : calls_("clipboard", log) {}

    // The clipboard's text (UTF-16, so that tests can put in what UTF-8 cannot say); empty: no text.
    void setText(std::u16string text);
    std::u16string text() const;
    // The next SetText answers false and keeps the text as it was.
    void refuseNext();

    ScriptedCalls &calls() { return calls_; }

    HRESULT SetText(HSTRING text, bool *accepted) override;
    HRESULT GetText(HSTRING *text) override;

private:
    ScriptedCalls calls_;
    mutable std::mutex mutex_; // guards both below
    std::u16string text_;
    int refusals_ = 0;
};

// The "clipboard ..." lines of a services script:
//   clipboard text "T"   the clipboard holds T
//   clipboard empty      the clipboard holds no text
//   clipboard refuse     the next SetText answers false (the text stays)
std::unique_ptr<ScriptedService> makeClipboardService(ServiceLog *log);

} // namespace frontend
