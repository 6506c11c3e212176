#include "platform/win32/code_page.h"

#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool supportedCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// Decodes one UTF-8 sequence at text[0..length). Returns the bytes consumed (at least 1) and sets valid when
// the sequence is well formed: shortest form, no surrogates, at most U+10FFFF. An invalid sequence consumes
// its maximal valid prefix (at least one byte), as the Unicode substitution practice has it.
int decodeUtf8(const unsigned char *text, int length, char32_t &codePoint, bool &valid) {
    const unsigned char lead = text[0];
    valid = false;
    codePoint = kReplacement;
    if (lead < 0x80) {
        codePoint = lead;
        valid = true;
        return 1;
    }
    int extra;
    char32_t value;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // overlong
        if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return 1; // continuation byte, C0, C1, F5-FF
    }
    for (int i = 1; i <= extra; ++i) {
        if (i >= length)
            return i;
        const unsigned char byte = text[i];
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (byte < min || byte > max)
            return i;
        value = (value << 6) | (byte & 0x3F);
    }
    codePoint = value;
    valid = true;
    return extra + 1;
}

int encodeUtf16(char32_t codePoint, WCHAR *out) {
    if (codePoint < 0x10000) {
        out[0] = static_cast<WCHAR>(codePoint);
        return 1;
    }
    codePoint -= 0x10000;
    out[0] = static_cast<WCHAR>(0xD800 + (codePoint >> 10));
    out[1] = static_cast<WCHAR>(0xDC00 + (codePoint & 0x3FF));
    return 2;
}

int encodeUtf8(char32_t codePoint, char *out) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

size_t wideLength(LPCWSTR text) {
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target, int targetLength) {
    if (!supportedCodePage(codePage) || source == nullptr || sourceLength == 0 || sourceLength < -1 ||
        targetLength < 0 || (targetLength > 0 && target == nullptr))
        return 0;
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    // Lengths are counted in 64 bits so that a huge input cannot wrap the count.
    const long long length =
        sourceLength == -1 ? static_cast<long long>(std::strlen(source)) + 1 : static_cast<long long>(sourceLength);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(source);
    long long written = 0;
    for (long long at = 0; at < length;) {
        char32_t codePoint;
        bool valid;
        const long long rest = length - at;
        at += decodeUtf8(bytes + at, rest > 8 ? 8 : static_cast<int>(rest), codePoint, valid);
        if (!valid) {
            if (strict)
                return 0;
            codePoint = kReplacement;
        }
        WCHAR units[2];
        const int count = encodeUtf16(codePoint, units);
        if (targetLength > 0) {
            if (written + count > targetLength)
                return 0;
            for (int i = 0; i < count; ++i)
                target[written + i] = units[i];
        }
        written += count;
        if (written > 0x7FFFFFFF)
            return 0;
    }
    return static_cast<int>(written);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target, int targetLength,
                        LPCSTR defaultChar, BOOL *usedDefaultChar) {
    if (!supportedCodePage(codePage) || source == nullptr || sourceLength == 0 || sourceLength < -1 ||
        targetLength < 0 || (targetLength > 0 && target == nullptr) || defaultChar != nullptr ||
        usedDefaultChar != nullptr)
        return 0;
    const bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
    const long long length =
        sourceLength == -1 ? static_cast<long long>(wideLength(source)) + 1 : static_cast<long long>(sourceLength);
    long long written = 0;
    for (long long at = 0; at < length;) {
        char32_t codePoint = source[at++];
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && at < length && source[at] >= 0xDC00 && source[at] <= 0xDFFF) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (source[at++] - 0xDC00);
        } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
            if (strict)
                return 0;
            codePoint = kReplacement;
        }
        char bytes[4];
        const int count = encodeUtf8(codePoint, bytes);
        if (targetLength > 0) {
            if (written + count > targetLength)
                return 0;
            std::memcpy(target + written, bytes, static_cast<size_t>(count));
        }
        written += count;
        if (written > 0x7FFFFFFF)
            return 0;
    }
    return static_cast<int>(written);
}
