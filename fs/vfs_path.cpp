#include "fs/vfs_path.h"

#include <cstring>
#include <string>

#include "core/device_errors.h"

namespace {

constexpr int32_t kFileErrorPathInvalid = 11; // path too long or invalid

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Where the normalised text of a path starts: after the first "://", else at the start.
char* afterScheme(char* path) {
    char* scheme = std::strstr(path, "://");
    return scheme ? scheme + 3 : path;
}

void eraseAt(char* text, size_t at, size_t count) {
    size_t length = std::strlen(text);
    std::memmove(text + at, text + at + count, length - at - count + 1);
}

// Step 2 of the normalisation: "/." parts that end the text or precede a '/'.
void removeDotParts(char* text) {
    for (size_t i = 0; text[i] != '\0';) {
        if (text[i] == '/' && text[i + 1] == '.' && (text[i + 2] == '/' || text[i + 2] == '\0'))
            eraseAt(text, i, 2); // the same position is looked at again
        else
            ++i;
    }
}

void collapseSeparatorRuns(char* text) {
    size_t out = 0;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (text[i] == '/' && out > 0 && text[out - 1] == '/')
            continue;
        text[out++] = text[i];
    }
    text[out] = '\0';
}

// Step 6: each "/.." that ends the text or precedes '/' takes the part before it (and the '/' after it)
// away, then the scan starts over; a ".." part and, with a drive letter, a "C:" part are never taken.
void foldParentParts(char* text, bool driveLetter) {
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t i = 0; text[i] != '\0'; ++i) {
            if (!(text[i] == '/' && text[i + 1] == '.' && text[i + 2] == '.' &&
                  (text[i + 3] == '/' || text[i + 3] == '\0')))
                continue;
            size_t start = i;
            while (start > 0 && text[start - 1] != '/')
                --start;
            size_t partLength = i - start;
            if (partLength == 2 && text[start] == '.' && text[start + 1] == '.')
                continue;
            if (driveLetter && partLength >= 2 && text[start + 1] == ':')
                continue;
            size_t end = i + 3 + (text[i + 3] == '/' ? 1 : 0);
            eraseAt(text, start, end - start);
            changed = true;
            break;
        }
    }
}

void trimTrailing(char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        char c = text[length - 1];
        if (!((c >= 9 && c <= 13) || c == ' ' || c == '/'))
            break;
        text[--length] = '\0';
    }
}

} // namespace

char* pathDirectoryPart(const char* path, char* output) {
    if (output != path)
        std::memmove(output, path, std::strlen(path) + 1);
    char* last = nullptr;
    for (char* p = output; *p; ++p)
        if (isSeparator(*p))
            last = p;
    if (!last) {
        output[0] = '\0';
        return output;
    }
    *last = '\0';
    while (last > output + 1 && isSeparator(last[-1]))
        *--last = '\0';
    return output;
}

char* pathExtension(const char* path, char* output) {
    const char* dot = std::strrchr(path, '.');
    if (std::strlen(path) < 2 || !dot || dot[1] == '\0') {
        output[0] = '\0';
        return output;
    }
    std::memmove(output, dot + 1, std::strlen(dot + 1) + 1);
    return output;
}

char* pathBaseName(const char* path, char* output, bool keepExtension) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (isSeparator(*p))
            name = p + 1;
    size_t length = 0;
    while (name[length] && length < size_t(kVfsBaseNameSize - 1) && (keepExtension || name[length] != '.'))
        ++length;
    std::memmove(output, name, length);
    output[length] = '\0';
    return output;
}

bool pathHasScheme(const char* path) { return std::strstr(path, "://") != nullptr; }

void pathJoin(char* buffer, const char* part, int32_t bufferSize) {
    if (bufferSize <= 0)
        return;
    size_t size = size_t(bufferSize);
    size_t length = ::strnlen(buffer, size);
    if (length >= size - 1) {
        buffer[size - 1] = '\0';
        return;
    }
    if (length > 0 && part[0] != '\0') {
        bool bufferEnds = isSeparator(buffer[length - 1]);
        bool partBegins = isSeparator(part[0]);
        if (!bufferEnds && !partBegins)
            buffer[length++] = '/';
        else if (bufferEnds && partBegins)
            ++part;
    }
    while (*part && length < size - 1)
        buffer[length++] = *part++;
    buffer[length] = '\0';
}

void pathNormalise(char* path) {
    char* text = afterScheme(path);
    if (*text == '\0')
        return;
    bool hadScheme = text != path;
    bool beganWithSlash = text[0] == '/';
    for (char* p = path; *p; ++p)
        if (*p == '\\')
            *p = '/';
    // Trailing blanks go before the "." and ".." parts are looked at, not only at the end: otherwise "a/.. "
    // would keep its ".." and name the folder above once the blank is trimmed.
    trimTrailing(text);
    removeDotParts(text);
    if (text[0] == '.' && text[1] == '/')
        eraseAt(text, 0, 2);
    else if (text[0] == '.' && text[1] == '\0')
        text[0] = '\0';
    bool driveLetter = text[0] != '\0' && text[1] == ':';
    collapseSeparatorRuns(text);
    // Folding and trimming repeat until neither changes the text: a trim can uncover a ".." that was followed
    // by a blank ("x/.. /a/.." folds to "x/.. /", which trims to "x/.."), and a ".." left at the end would
    // name the folder above.
    std::string before;
    do {
        before = text;
        trimTrailing(text);
        foldParentParts(text, driveLetter);
    } while (before != text);
    trimTrailing(text);
    if (text[0] == '\0' && !hadScheme) {
        text[0] = beganWithSlash ? '/' : '.';
        text[1] = '\0';
    }
}

void pathStripScheme(char* path) {
    char* text = afterScheme(path);
    if (text != path)
        std::memmove(path, text, std::strlen(text) + 1);
}

void vfsNormalisePath(char* path) {
    pathNormalise(path);
    while (path[0] == '/' && path[1] != '\0')
        std::memmove(path, path + 1, std::strlen(path));
}

bool vfsCheckPath(char* workBuffer, const char* path, uint32_t errorDevice) {
    if (!path) {
        errorRecord(errorDevice, kErrorBadParameter, kSeveritySevere);
        return true;
    }
    bool raw = std::strncmp(path, "raw://", 6) == 0;
    size_t length = std::strlen(path);
    if (length > size_t(raw ? kVfsMaxRawPathLength : kVfsMaxPathLength)) {
        errorRecord(errorDevice, kFileErrorPathInvalid, kSeverityNormal);
        return true;
    }
    if (workBuffer) {
        std::memcpy(workBuffer, path, length + 1);
        if (!raw)
            vfsNormalisePath(workBuffer);
    }
    return false;
}
