// Win32 paths on a POSIX file system: wide-to-native path conversion and the case-folding name lookup.
#include "platform/win32/path_fold.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "platform/text/utf8.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/folded_names.h"

namespace qor::win32 {
namespace {

// Names are decoded under the fail rule: a name that is not well-formed UTF-8 is not folded at all (it
// equals only its own bytes and matches no pattern), since no UTF-16 path can name it.
constexpr auto kNames = text::OnInvalid::Fail;

// Code points decoded and folded; false when the text is not valid UTF-8.
bool foldedCodePoints(std::string_view s, std::u32string &out) {
    out.clear();
    text::Utf8Reader reader(s, kNames);
    for (char32_t cp; reader.next(cp);)
        out += foldCase(cp);
    return !reader.failed();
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

bool validUtf8(std::string_view s) noexcept { return text::utf8ToUtf16(s, kNames, nullptr, 0) >= 0; }

// Equality with case folded, decoding both names in step; false when either is not valid UTF-8.
bool foldedEqual(std::string_view a, std::string_view b) noexcept {
    text::Utf8Reader ra(a, kNames), rb(b, kNames);
    for (;;) {
        char32_t ca, cb;
        const bool moreA = ra.next(ca), moreB = rb.next(cb);
        if (!moreA || !moreB)
            return !moreA && !moreB && !ra.failed() && !rb.failed();
        if (foldCase(ca) != foldCase(cb))
            return false;
    }
}

} // namespace

std::string foldedEntryOf(DIR *dir, const std::string &want) {
    std::string best;
    while (dirent *e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        // Folding keeps the UTF-8 length of every character it changes, so other lengths cannot match.
        if (name.size() != want.size() || name == "." || name == "..")
            continue;
        if (!foldedEqual(name, want))
            continue;
        if (best.empty() || name < best)
            best.assign(name);
    }
    return best;
}

bool utf16FromUtf8(std::string_view in, std::u16string &out) { return text::utf8ToUtf16(in, kNames, out); }

bool utf8FromUtf16(std::u16string_view in, std::string &out) { return text::utf16ToUtf8(in, kNames, out); }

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

std::string resolveIgnoringCase(const std::string &path, const FoldLookup &lookup) {
    if (path.empty() || lookup.exists(path))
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

    // The parts up to the longest prefix that exists as spelt stay as they are (a prefix that exists means
    // every shorter one does), found from the end: mostly only the last part is spelt in another case.
    auto prefix = [&](size_t count) {
        std::string text = absolute ? "/" : "";
        for (size_t i = 0; i < count; ++i) {
            if (i > 0)
                text += '/';
            text += parts[i];
        }
        return text;
    };
    size_t kept = parts.empty() ? 0 : parts.size() - 1;
    while (kept > 0 && !lookup.exists(prefix(kept)))
        --kept;
    // The first part after the kept prefix is known not to exist as spelt when the search tried it, or when
    // the parts joined are the path itself.
    const bool firstTried = parts.empty() || kept + 1 < parts.size() || prefix(parts.size()) == path;
    std::string result = prefix(kept);
    bool matching = true;
    for (size_t i = kept; i < parts.size(); ++i) {
        const std::string &part = parts[i];
        std::string dir = result;
        if (!result.empty() && result.back() != '/')
            result += '/';
        if (!matching || part == "." || part == ".." || ((i > kept || !firstTried) && lookup.exists(result + part))) {
            result += part;
            continue;
        }
        std::string found = lookup.foldedEntry(dir, part);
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

namespace {

// The lookup of native paths, from the working directory.
class NativeLookup final : public FoldLookup {
public:
    bool exists(const std::string &path) const override {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }
    std::string foldedEntry(const std::string &dir, const std::string &want) const override {
        return foldedEntryOfPath(dir, want);
    }
};

} // namespace

std::string resolvePathIgnoringCase(const std::string &path) { return resolveIgnoringCase(path, NativeLookup()); }

} // namespace qor::win32
