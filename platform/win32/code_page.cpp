// MultiByteToWideChar and WideCharToMultiByte for the UTF-8 code pages over the shared UTF-8 decoder: the
// strict invalid-character flags select its fail rule, no flag its replace rule (U+FFFD).
#include "platform/win32/code_page.h"

#include <cstring>

#include "platform/text/utf8.h"
#include "platform/win32/last_error.h"

namespace {

using qor::text::OnInvalid;

constexpr long long kMaxResult = 0x7FFFFFFF;

bool supportedCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

size_t wideLength(LPCWSTR text) {
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

// Refused arguments: 0 with ERROR_INVALID_PARAMETER, as the platform's functions report them.
int refused() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// The count a conversion reports: the units or bytes written (or needed), or 0 with the reason as the last
// error: the text was ill formed under the strict rule, it does not fit the target, or its count would
// not fit an int.
int resultOf(ptrdiff_t count, int targetLength) {
    if (count < 0) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (count > kMaxResult)
        return refused();
    if (targetLength > 0 && count > targetLength) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(count);
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target, int targetLength) {
    if (!supportedCodePage(codePage) || source == nullptr || sourceLength == 0 || sourceLength < -1 ||
        targetLength < 0 || (targetLength > 0 && target == nullptr))
        return refused();
    const OnInvalid rule = (flags & MB_ERR_INVALID_CHARS) != 0 ? OnInvalid::Fail : OnInvalid::Replace;
    const size_t length = sourceLength == -1 ? std::strlen(source) + 1 : static_cast<size_t>(sourceLength);
    const ptrdiff_t units = qor::text::utf8ToUtf16({source, length}, rule, target, static_cast<size_t>(targetLength));
    return resultOf(units, targetLength);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target, int targetLength,
                        LPCSTR defaultChar, BOOL *usedDefaultChar) {
    if (!supportedCodePage(codePage) || source == nullptr || sourceLength == 0 || sourceLength < -1 ||
        targetLength < 0 || (targetLength > 0 && target == nullptr) || defaultChar != nullptr ||
        usedDefaultChar != nullptr)
        return refused();
    const OnInvalid rule = (flags & WC_ERR_INVALID_CHARS) != 0 ? OnInvalid::Fail : OnInvalid::Replace;
    const size_t length = sourceLength == -1 ? wideLength(source) + 1 : static_cast<size_t>(sourceLength);
    const ptrdiff_t bytes = qor::text::utf16ToUtf8({source, length}, rule, target, static_cast<size_t>(targetLength));
    return resultOf(bytes, targetLength);
}
