// The qorClipboard extension's members and its row of the built-in extensions. Both members go through the
// service-call wrapper: without a clipboard object they give their failure value and call nothing, and a failed
// front-end call gives the failure value with error 6.
#include "ext/clipboard/clipboard_extension.h"

#include "core/ext/ext_builtin.h"
#include "core/shims/shim_front_end.h"
#include "core/text/str_convert.h"
#include "core/text/str_util.h"
#include "ext/service/service_call.h"

namespace clipboard {

int32_t qorClipboardInit() { return frontEndObject<IFrontEndClipboard>() ? 0 : 1; }

void qorClipboardTerminate() {}

} // namespace clipboard

using namespace clipboard;

extern "C" {

int32_t qorClipboardReserved() { return 0; }

int32_t qorClipboardGetError() { return errorGetAndClear(kClipboardHash); }

int32_t qorClipboardSetText(const char *text) {
    return service::serviceCall<IFrontEndClipboard>(kClipboardHash, int32_t{1}, [text](IFrontEndClipboard &board) {
        // Null, empty and invalid UTF-8 all give the empty string: nothing to put on the clipboard.
        const rt::HString string = convUtf8ToString(text);
        if (string.empty())
            return 1;
        bool accepted = false;
        rt::throwIfFailed(board.SetText(string.get(), &accepted));
        return accepted ? 0 : 1;
    });
}

int32_t qorClipboardGetText(char *buffer, int32_t size) {
    return service::serviceCall<IFrontEndClipboard>(kClipboardHash, int32_t{-1}, [=](IFrontEndClipboard &board) {
        rt::HString text;
        rt::throwIfFailed(board.GetText(text.put()));
        // An empty clipboard leaves the buffer as it was.
        if (text.empty() || buffer == nullptr || size < 1)
            return 0;
        convStringToUtf8Buffer(buffer, size, text.get());
        return static_cast<int32_t>(strLength(buffer));
    });
}

} // extern "C"

void *const clipboard::kClipboardMembers[QOR_CLIPBOARD_MEMBER_COUNT] = {
    reinterpret_cast<void *>(&qorClipboardReserved), reinterpret_cast<void *>(&qorClipboardGetError),
    reinterpret_cast<void *>(&qorClipboardSetText), reinterpret_cast<void *>(&qorClipboardGetText)};

// The qorClipboard row of the built-in extensions.
namespace {
const intptr_t kClipboardFlags[QOR_CLIPBOARD_MEMBER_COUNT] = {};
} // namespace
extern const ExtBuiltInRow kClipboardExtension{
    "qorClipboard",  nullptr,          kClipboardMembers,     QOR_CLIPBOARD_MEMBER_COUNT,
    kClipboardFlags, qorClipboardInit, qorClipboardTerminate, 0};
