// The front end's text entry: a scripted IFrontEndTextEntry. Each RequestString takes the next queued answer (the
// last one repeating; no operation without any) and returns an operation that ends with it, at once or from the
// platform's thread pool after a delay: a text, the empty text, a cancellation, a failure, or no operation at
// all. Scripts drive it through "text ..." lines; tests also through answers that never come.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/scripted_service.h"
#include "platform/rt/async_operation.h"
#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"

namespace frontend {

class TextEntry final : public rt::RuntimeClass<TextEntry, IFrontEndTextEntry> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.TextEntry"; }

    struct Answer {
        enum class Kind { Text, Cancel, Error, NoOperation, Never } kind = Kind::NoOperation;
        std::u16string text; // Kind::Text; empty for the empty answer
        std::chrono::milliseconds after{0};
    };
    // What a request passed in (UTF-8; a null string is empty).
    struct Request {
        std::string prompt;
        std::string defaultText;
        int32_t flags = 0;
    };

    explicit TextEntry(ServiceLog *log = nullptr) : calls_("text", log) {}

    void queueAnswer(Answer answer);
    std::vector<Request> requests() const;
    // The operation of the latest request (null before one, or for no operation).
    rt::ComPtr<rt::AsyncOperation<HSTRING>> lastOperation() const;

    ScriptedCalls &calls() { return calls_; }

    HRESULT RequestString(HSTRING prompt, HSTRING defaultText, std::int32_t flags,
                          IAsyncOperation<HSTRING> **operation) override;

private:
    ScriptedCalls calls_;
    mutable std::mutex mutex_; // guards everything below
    AnswerQueue<Answer> answers_;
    std::vector<Request> requests_;
    rt::ComPtr<rt::AsyncOperation<HSTRING>> last_;
};

// The "text ..." lines of a services script:
//   text answer "T"|empty|cancel|error|null [after MS]
//       the next request's operation completes with T (or the empty text), is cancelled or fails, at once or MS
//       milliseconds later; null: the request gives no operation
std::unique_ptr<ScriptedService> makeTextEntryService(ServiceLog *log);

} // namespace frontend
