#include "platform/win32/path_fold.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "platform/win32/error_codes.h"

namespace qor::win32 {
namespace {

// Decodes one code point at i; false for a malformed sequence.
bool decodeUtf8(std::string_view s, size_t &i, char32_t &out) noexcept {
    unsigned char b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        out = b0;
        ++i;
        return true;
    }
    int len;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (i + len > s.size())
        return false;
    for (int k = 1; k < len; ++k) {
        unsigned char b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    out = cp;
    i += len;
    return true;
}

void encodeUtf8(char32_t cp, std::string &out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Code points decoded and folded; false when the text is not valid UTF-8.
bool foldedCodePoints(std::string_view s, std::u32string &out) {
    out.clear();
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        if (!decodeUtf8(s, i, cp))
            return false;
        out += foldCase(cp);
    }
    return true;
}

bool forbiddenInName(char16_t c, bool allowWildcards) noexcept {
    if (c < 0x20)
        return true;
    switch (c) {
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    case u'*':
    case u'?':
        return !allowWildcards;
    default:
        return false;
    }
}

bool exists(const std::string &path) noexcept {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool validUtf8(std::string_view s) noexcept {
    char32_t cp;
    for (size_t i = 0; i < s.size();)
        if (!decodeUtf8(s, i, cp))
            return false;
    return true;
}

// Equality with case folded, decoding both names in step; false when either is not valid UTF-8.
bool foldedEqual(std::string_view a, std::string_view b) noexcept {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t ca, cb;
        if (!decodeUtf8(a, i, ca) || !decodeUtf8(b, j, cb) || foldCase(ca) != foldCase(cb))
            return false;
    }
    return i == a.size() && j == b.size();
}

// The byte-wise smallest entry of dir whose name equals want with case folded; empty when none.
std::string findFoldedEntry(const std::string &dir, const std::string &want) {
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return {};
    std::string best;
    while (dirent *e = ::readdir(d)) {
        std::string_view name(e->d_name);
        // Folding keeps the UTF-8 length of every character it changes, so other lengths cannot match.
        if (name.size() != want.size() || name == "." || name == "..")
            continue;
        if (!foldedEqual(name, want))
            continue;
        if (best.empty() || name < best)
            best.assign(name);
    }
    ::closedir(d);
    return best;
}

} // namespace

bool utf16FromUtf8(std::string_view in, std::u16string &out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        char32_t cp;
        if (!decodeUtf8(in, i, cp))
            return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return true;
}

bool utf8FromUtf16(std::u16string_view in, std::string &out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF)
                return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        encodeUtf8(cp, out);
    }
    return true;
}

bool nativePathFromWide(LPCWSTR path, std::string &out, DWORD &error, bool allowWildcards) {
    out.clear();
    if (!path) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    std::u16string_view wide(path);
    if (wide.empty()) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    size_t lastSeparator = wide.find_last_of(u"\\/");
    size_t lastPart = lastSeparator == std::u16string_view::npos ? 0 : lastSeparator + 1;
    for (size_t i = 0; i < wide.size(); ++i) {
        if (forbiddenInName(wide[i], allowWildcards && i >= lastPart)) {
            error = ERROR_INVALID_NAME;
            return false;
        }
    }
    if (!utf8FromUtf16(wide, out)) {
        error = ERROR_INVALID_NAME;
        return false;
    }
    for (char &c : out)
        if (c == '\\')
            c = '/';
    return true;
}

char32_t foldCase(char32_t c) noexcept {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // Latin-1: À-Þ except ×.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    // Latin Extended-A: pairs of capital and small letter, the capital on the even code point, except in
    // the range U+0139-U+0148 and U+0179-U+017E, where the capital is odd; U+0130, U+0131, U+0138, U+0149
    // and U+017F have no simple pair here.
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? c + 1 : c;
        if (c == 0x178)
            return 0xFF;
        return (c & 1) ? c : c + 1;
    }
    // Greek capitals Α-Ω (no capital at U+03A2), and the accented capitals.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 32;
    if (c == 0x386)
        return 0x3AC;
    if (c >= 0x388 && c <= 0x38A)
        return c + 37;
    if (c == 0x38C)
        return 0x3CC;
    if (c == 0x38E || c == 0x38F)
        return c + 63;
    if (c == 0x3C2) // final sigma folds to sigma
        return 0x3C3;
    // Cyrillic: Ѐ-Џ and А-Я.
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    return c;
}

bool namesEqualIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (foldedEqual(a, b))
        return true;
    // Malformed text compares byte for byte.
    return !(validUtf8(a) && validUtf8(b)) && a == b;
}

namespace {

bool matchFolded(const char32_t *n, const char32_t *nEnd, const char32_t *p, const char32_t *pEnd) noexcept {
    // Iterative wildcard match with one backtrack point for the last `*`.
    const char32_t *starP = nullptr;
    const char32_t *starN = nullptr;
    while (n != nEnd) {
        if (p != pEnd && (*p == U'?' || *p == *n)) {
            ++n, ++p;
        } else if (p != pEnd && *p == U'*') {
            starP = p++;
            starN = n;
        } else if (starP) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p != pEnd && *p == U'*')
        ++p;
    return p == pEnd;
}

} // namespace

bool nameMatchesPattern(std::string_view name, std::string_view pattern) noexcept {
    try {
        std::u32string fn, fp;
        if (!foldedCodePoints(name, fn) || !foldedCodePoints(pattern, fp))
            return false;
        return matchFolded(fn.data(), fn.data() + fn.size(), fp.data(), fp.data() + fp.size());
    } catch (...) {
        return false;
    }
}

std::string resolvePathIgnoringCase(const std::string &path) {
    if (path.empty() || exists(path))
        return path;
    std::vector<std::string> parts;
    size_t pos = 0;
    bool absolute = path[0] == '/';
    while (pos < path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        if (next > pos)
            parts.emplace_back(path, pos, next - pos);
        pos = next + 1;
    }
    bool trailingSlash = path.back() == '/';

    std::string result = absolute ? "/" : "";
    bool matching = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string &part = parts[i];
        std::string dir = result;
        if (!result.empty() && result.back() != '/')
            result += '/';
        if (!matching || part == "." || part == ".." || exists(result + part)) {
            result += part;
            continue;
        }
        std::string found = findFoldedEntry(dir, part);
        if (found.empty()) {
            matching = false;
            result += part;
        } else {
            result += found;
        }
    }
    if (trailingSlash && !result.empty() && result.back() != '/')
        result += '/';
    return result;
}

} // namespace qor::win32
