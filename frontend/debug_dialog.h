// The front end's debug dialog: prints each message to a stream (standard error by default) and answers with a
// configured value, as a user pressing the same button every time would.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"

namespace frontend {

class DebugDialog final : public rt::RuntimeClass<DebugDialog, IFrontEndDebugDialog> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.DebugDialog"; }

    struct Message {
        std::string text; // UTF-8
        std::int32_t type;
    };

    explicit DebugDialog(std::FILE *out = stderr) : out_(out) {}

    void setAnswer(std::int32_t answer);
    std::vector<Message> messages() const;

    HRESULT ShowMessage(HSTRING message, std::int32_t type, std::int32_t *result) override;

private:
    std::FILE *const out_;
    mutable std::mutex mutex_; // guards answer_ and messages_
    std::int32_t answer_ = 0;
    std::vector<Message> messages_;
};

} // namespace frontend
