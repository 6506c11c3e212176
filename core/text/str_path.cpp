// Path texts: 8-bit text with '/' (or '\\') between parts, in the caller's buffers.
#include "core/text/str_path.h"

#include "core/text/str_util.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

char *pathDirectoryPart(const char *path, char *output) {
    if (output != path)
        strCopy(output, path);
    size_t len = strLength(output);
    // cut == len stands for "no separator", which no real hit can produce because a hit is at most
    // len - 1.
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
    // For "a//b" cut goes from 2 to 1, leaving "a" instead of "a/".
    while (cut > 1 && isSeparator(output[cut - 1]))
        --cut;
    output[cut] = '\0';
    return output;
}

char *pathExtension(const char *path, char *output) {
    // Emptying the output first covers the early returns, but it also means output must not be the
    // path's own buffer: the length would then read as 0.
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
        // Cuts at the first dot, so "dir/a.tar.gz" gives "a" and a name that begins with a dot
        // gives the empty text.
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
            // The check above left len at most size - 2, so the separator and the new NUL both
            // fit.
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
    // The tail can overlap its destination, hence a move; the + 1 carries the NUL along.
    if (scheme != nullptr)
        memMove(path, scheme + 3, strLength(scheme + 3) + 1);
    return path;
}
