/*
 * Prints and records each message, then returns the answer configured beforehand without waiting
 * for anyone.
 */
#include "frontend/debug_dialog.h"

#include "frontend/text.h"

namespace frontend {

void DebugDialog::setAnswer(std::int32_t answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

std::vector<DebugDialog::Message> DebugDialog::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

HRESULT DebugDialog::ShowMessage(HSTRING message, std::int32_t type, std::int32_t *result) {
    if (!result)
        return E_POINTER;
    std::uint32_t length = 0;
    // A null HSTRING is valid and gives length 0, so it becomes an empty message.
    const char16_t *text = WindowsGetStringRawBuffer(message, &length);
    std::string utf8 = toUtf8(std::u16string_view(text, length));
    // Held over both the print and the record, so the printed order matches messages(). With a
    // null out_ the message is still recorded.
    std::lock_guard lock(mutex_);
    if (out_) {
        std::fprintf(out_, "qor-run: message (type %d): %s\n", static_cast<int>(type), utf8.c_str());
        std::fflush(out_);
    }
    messages_.push_back({std::move(utf8), type});
    *result = answer_;
    return S_OK;
}

} // namespace frontend
