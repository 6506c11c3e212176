// Arbitrary bytes through the ANSI code page conversions: the strict decoder accepts exactly what re-encodes
// to the same bytes, the lenient one never fails on non-empty input, the size query always matches the
// conversion, and both give what the shared decoder gives under the rule their flag selects.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text/utf8.h"
#include "platform/win32/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 1 << 16)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    const int length = static_cast<int>(size);

    const int lenient = MultiByteToWideChar(CP_ACP, 0, bytes, length, nullptr, 0);
    if (lenient <= 0 || lenient > length)
        std::abort();
    std::u16string wide(static_cast<size_t>(lenient), u'\0');
    if (MultiByteToWideChar(CP_ACP, 0, bytes, length, wide.data(), lenient) != lenient)
        std::abort();

    const int strict = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, length, nullptr, 0);
    if (strict != 0 && strict != lenient)
        std::abort();

    // No flag is the replace rule, the strict flag the fail rule.
    std::u16string shared;
    if (!qor::text::utf8ToUtf16({bytes, size}, qor::text::OnInvalid::Replace, shared) || shared != wide)
        std::abort();
    if (qor::text::utf8ToUtf16({bytes, size}, qor::text::OnInvalid::Fail, shared) != (strict != 0))
        std::abort();

    // Whatever the lenient decoder produced is well formed UTF-16 and re-encodes strictly.
    const int narrowSize =
        WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, wide.data(), lenient, nullptr, 0, nullptr, nullptr);
    if (narrowSize <= 0)
        std::abort();
    std::string narrow(static_cast<size_t>(narrowSize), '\0');
    if (WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, wide.data(), lenient, narrow.data(), narrowSize, nullptr,
                            nullptr) != narrowSize)
        std::abort();
    // Valid input round-trips byte for byte; invalid input does not (a replacement character was put in).
    const bool same = narrow.size() == size && narrow.compare(0, size, bytes, size) == 0;
    if ((strict != 0) != same)
        std::abort();

    // The same bytes read as UTF-16 units (odd tail dropped) must encode leniently and never overrun.
    const int units = length / 2;
    if (units > 0) {
        std::u16string raw(static_cast<size_t>(units), u'\0');
        for (int i = 0; i < units; ++i)
            raw[static_cast<size_t>(i)] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        const int need = WideCharToMultiByte(CP_ACP, 0, raw.data(), units, nullptr, 0, nullptr, nullptr);
        if (need <= 0 || need > units * 3)
            std::abort();
        std::string out(static_cast<size_t>(need), '\0');
        if (WideCharToMultiByte(CP_ACP, 0, raw.data(), units, out.data(), need, nullptr, nullptr) != need)
            std::abort();
        if (need > 1 && WideCharToMultiByte(CP_ACP, 0, raw.data(), units, out.data(), need - 1, nullptr, nullptr) != 0)
            std::abort();
        std::string sharedOut;
        if (!qor::text::utf16ToUtf8(raw, qor::text::OnInvalid::Replace, sharedOut) || sharedOut != out)
            std::abort();
        const bool strictOk =
            WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, raw.data(), units, nullptr, 0, nullptr, nullptr) != 0;
        if (qor::text::utf16ToUtf8(raw, qor::text::OnInvalid::Fail, sharedOut) != strictOk)
            std::abort();
    }
    return 0;
}
