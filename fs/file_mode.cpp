// Mode texts of file opens.
#include "core/api/api_errors.h"
#include "core/text/str_util.h"
#include "fs/file_handles.h"

namespace {

struct ModeName {
    const char *text;
    int32_t mode;
};
// Two-character forms first, so "r+" is not read as "r".
constexpr ModeName kModeNames[] = {{"r+", kFileModeRPlus}, {"w+", kFileModeWPlus}, {"a+", kFileModeAPlus},
                                   {"r", kFileModeR},      {"w", kFileModeW},      {"a", kFileModeA}};

bool fail() {
    errorRecord(kFileDevice, kFileErrorMode, kSeveritySevere);
    return false;
}

} // namespace

bool vfsParseMode(const char *text, ParsedFileMode *out) {
    if (text == nullptr)
        return fail();
    char m[10];
    size_t n = 0;
    // At most nine characters are looked at, which with the terminator fits the buffer. The
    // skipped letters have no effect: "rMb" is read as "rb".
    for (size_t i = 0; text[i] != '\0' && i < 9; ++i) {
        char c = text[i];
        if (c == 'M' || c == 'V' || c == 'C' || c == 'R')
            continue;
        m[n++] = c;
    }
    m[n] = '\0';
    ParsedFileMode r{0, false, false};
    // A marker in second place is noted and removed so that the table can match what is left:
    // "rb+" becomes "r+" with binary set. The move of n - 1 bytes includes the terminator.
    if (n >= 2 && (m[1] == 'U' || m[1] == 'b' || m[1] == 't')) {
        if (m[1] == 'U')
            r.skipUser = true;
        if (m[1] == 'b')
            r.binary = true;
        memMove(m + 1, m + 2, n - 1);
        --n;
    }
    size_t used = 0;
    for (const ModeName &name : kModeNames) {
        size_t len = strLength(name.text);
        if (strCompareNoCaseN(m, name.text, len) == 0) {
            r.mode = name.mode;
            used = len;
            break;
        }
    }
    if (used == 0)
        return fail();
    // After the table's name come an optional "b" or "t", then an optional "U", and nothing else:
    // "r+bU" is accepted and "rx" is refused.
    const char *rest = m + used;
    if (*rest == 'b') {
        r.binary = true;
        ++rest;
    } else if (*rest == 't') {
        ++rest;
    }
    if (*rest == 'U') {
        r.skipUser = true;
        ++rest;
    }
    // The output is written only after this test, so a refused text leaves the caller's structure
    // unchanged.
    if (*rest != '\0')
        return fail();
    *out = r;
    return true;
}

const char *vfsBinaryModeText(int32_t mode) {
    switch (mode) {
    case kFileModeR:
        return "rb";
    case kFileModeW:
        return "wb";
    case kFileModeRPlus:
        return "r+b";
    case kFileModeWPlus:
        return "w+b";
    case kFileModeA:
        return "ab";
    case kFileModeAPlus:
        return "a+b";
    default:
        return "rb";
    }
}
