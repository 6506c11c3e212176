#include "fs/vfs_path.h"

#include "core/text/str_util.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Removes n characters at position i of a NUL-terminated text.
void eraseAt(char *s, size_t i, size_t n) { memMove(s + i, s + i + n, strLength(s + i + n) + 1); }

} // namespace

char *pathDirectoryPart(const char *path, char *output) {
    if (output != path)
        strCopy(output, path);
    size_t len = strLength(output);
    size_t cut = len;
    for (size_t i = len; i > 0; --i) {
        if (isSeparator(output[i - 1])) {
            cut = i - 1;
            break;
        }
    }
    if (cut == len) {
        output[0] = '\0';
        return output;
    }
    while (cut > 1 && isSeparator(output[cut - 1]))
        --cut;
    output[cut] = '\0';
    return output;
}

char *pathExtension(const char *path, char *output) {
    output[0] = '\0';
    size_t len = strLength(path);
    if (len < 2)
        return output;
    const char *dot = strFindLastChar(path, '.');
    if (dot == nullptr || dot[1] == '\0')
        return output;
    strCopy(output, dot + 1);
    return output;
}

char *pathBaseName(const char *path, char *output, bool keepExtension) {
    const char *start = path;
    for (const char *p = path; *p; ++p) {
        if (isSeparator(*p))
            start = p + 1;
    }
    size_t n = 0;
    while (start[n] && n < 255) {
        if (!keepExtension && start[n] == '.')
            break;
        output[n] = start[n];
        ++n;
    }
    output[n] = '\0';
    return output;
}

bool pathHasScheme(const char *path) { return path != nullptr && strFindString(path, "://") != nullptr; }

char *pathJoin(char *buffer, const char *part, size_t size) {
    if (size == 0)
        return buffer;
    size_t len = strLengthN(buffer, size);
    if (len >= size - 1) {
        buffer[size - 1] = '\0';
        return buffer;
    }
    if (len > 0 && part[0] != '\0') {
        bool bufferEnds = isSeparator(buffer[len - 1]);
        bool partBegins = isSeparator(part[0]);
        if (!bufferEnds && !partBegins) {
            buffer[len++] = '/';
            buffer[len] = '\0';
        } else if (bufferEnds && partBegins) {
            ++part;
        }
    }
    strConcatBounded(buffer, part, size);
    return buffer;
}

char *pathStripScheme(char *path) {
    char *scheme = strFindString(path, "://");
    if (scheme != nullptr)
        memMove(path, scheme + 3, strLength(scheme + 3) + 1);
    return path;
}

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
            if (segLen == 2 && t[segStart] == '.' && t[segStart + 1] == '.')
                continue;
            if (driveLetter && segLen >= 2 && t[segStart + 1] == ':')
                continue;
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
