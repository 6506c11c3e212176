/*
 * Rewrites a path in place into one plain spelling, in passes whose order matters. Backslashes
 * become '/' first, so later passes test a single separator; "." segments and repeated slashes go
 * next, so that each ".." folds against a real segment name. Trailing separators and blanks are
 * trimmed last.
 */
#include "fs/vfs_path.h"

#include "core/text/str_util.h"

namespace {

// Removes n characters at position i of a NUL-terminated text.
void eraseAt(char *s, size_t i, size_t n) { memMove(s + i, s + i + n, strLength(s + i + n) + 1); }

} // namespace

char *pathNormalise(char *path) {
    if (path == nullptr)
        return path;
    char *scheme = strFindString(path, "://");
    char *t = scheme ? scheme + 3 : path;
    if (t[0] == '\0')
        return path;
    const bool beganWithSlash = t[0] == '/';
    for (char *p = path; *p; ++p) {
        if (*p == '\\')
            *p = '/';
    }

    // "/." that closes a segment: the position is examined again after each removal.
    for (size_t i = 0; t[i];) {
        if (t[i] == '/' && t[i + 1] == '.' && (t[i + 2] == '/' || t[i + 2] == '\0')) {
            eraseAt(t, i, 2);
        } else {
            ++i;
        }
    }
    // A leading "./" has no slash before it, so the loop above can't see it.
    if (t[0] == '.' && t[1] == '/') {
        eraseAt(t, 0, 2);
    } else if (t[0] == '.' && t[1] == '\0') {
        t[0] = '\0';
    }
    const bool driveLetter = t[0] != '\0' && t[1] == ':';

    size_t w = 0;
    for (size_t r = 0; t[r]; ++r) {
        if (t[r] == '/' && w > 0 && t[w - 1] == '/')
            continue;
        t[w++] = t[r];
    }
    t[w] = '\0';

    // Fold "segment/.." pairs, starting over after each fold.
    for (bool folded = true; folded;) {
        folded = false;
        for (size_t i = 0; t[i]; ++i) {
            if (!(t[i] == '/' && t[i + 1] == '.' && t[i + 2] == '.' && (t[i + 3] == '/' || t[i + 3] == '\0'))) {
                continue;
            }
            size_t segStart = i;
            while (segStart > 0 && t[segStart - 1] != '/')
                --segStart;
            size_t segLen = i - segStart;
            // A ".." that could not be folded stays, so "../.." keeps both segments.
            if (segLen == 2 && t[segStart] == '.' && t[segStart + 1] == '.')
                continue;
            // Keeps "C:/.." from folding the drive letter away.
            if (driveLetter && segLen >= 2 && t[segStart + 1] == ':')
                continue;
            // For "a/b/../c", i is 3, segStart 2 and end 7, which leaves "a/c".
            size_t end = i + 3 + (t[i + 3] == '/' ? 1 : 0);
            eraseAt(t, segStart, end - segStart);
            folded = true;
            break;
        }
    }

    size_t len = strLength(t);
    while (len > 0 && (t[len - 1] == '/' || t[len - 1] == ' ' || (t[len - 1] >= 9 && t[len - 1] <= 13))) {
        t[--len] = '\0';
    }
    if (len == 0 && scheme == nullptr) {
        t[0] = beganWithSlash ? '/' : '.';
        t[1] = '\0';
    }
    return path;
}
