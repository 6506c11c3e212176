/*
 * Converts between UTF-16 and UTF-8 in two passes: one call measures the output, a second fills a
 * string of that size, and failure gives an empty string.
 */
#include "frontend/text.h"

#include <climits>

#include "platform/win32/code_page.h"

namespace frontend {

// The platform's code-page conversions without the strict flag: what cannot be converted becomes U+FFFD.
std::string toUtf8(std::u16string_view text) {
    // One UTF-16 unit takes at most three UTF-8 bytes, so this limit keeps the measured length
    // within an int.
    if (text.empty() || text.size() > INT_MAX / 4)
        return {};
    const int length = static_cast<int>(text.size());
    int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), needed, nullptr, nullptr);
    return out;
}

std::u16string toUtf16(std::string_view text) {
    // UTF-8 never gives more units than bytes.
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int length = static_cast<int>(text.size());
    int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::u16string out(static_cast<std::size_t>(needed > 0 ? needed : 0), u'\0');
    if (needed > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), needed);
    return out;
}

} // namespace frontend
