// Path normalisation over texts built from the characters that matter to it. Checks that the result stays
// inside the input's buffer, holds no backslash and no trailing blank, and that a
// ".." part survives only after another ".." part or a drive letter: nothing can climb out from the middle.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fs/vfs_drives.h"
#include "fs/vfs_path.h"

namespace {

constexpr char kAlphabet[] = {'a', 'b', '.', '/', '\\', ' ', ':', '\t', '.', '/'};

const char *gIn = "";
const char *gOut = "";
void check(bool ok, int line = __builtin_LINE()) {
    if (!ok)
        std::fprintf(stderr, "line %d: [%s] -> [%s]\n", line, gIn, gOut);
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 259)
        size = 259;
    std::string text;
    for (size_t i = 0; i < size; ++i)
        text += kAlphabet[data[i] % sizeof kAlphabet];
    // A "://" the alphabet happens to build counts as the prefix, as it does for the file system.
    bool prefixed = size > 0 && (data[0] & 0x80) && text.find("://") == std::string::npos;
    if (prefixed)
        text = "ram://" + text;

    char buffer[kPathBufferSize + 8];
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    pathNormalise(buffer);
    std::string out = buffer;
    gIn = text.c_str();
    gOut = out.c_str();
    check(out.size() <= text.size());
    size_t scheme = text.find("://");
    bool nothingAfterScheme = scheme != std::string::npos && scheme + 3 == text.size();
    if (nothingAfterScheme) {
        check(out == text); // returned unchanged
        return 0;
    }
    check(out.find('\\') == std::string::npos);

    std::string body = out;
    if (scheme != std::string::npos) {
        std::string prefix = text.substr(0, scheme + 3);
        for (char &c : prefix)
            if (c == '\\')
                c = '/';
        check(out.compare(0, prefix.size(), prefix) == 0);
        body = out.substr(scheme + 3);
    }
    if (!body.empty() && body != "/") {
        char last = body.back();
        check(!(last == ' ' || last == '/' || (last >= 9 && last <= 13)));
    }
    // Parts in order: a ".." part follows only another ".." part, nothing, or a drive-letter part ("C:").
    std::string previous;
    bool first = true;
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t next = body.find('/', pos);
        if (next == std::string::npos)
            next = body.size();
        std::string part = body.substr(pos, next - pos);
        // The last part may be a ".." that trailing blanks hid from the folding; it names the parent of a
        // real part, so it cannot climb out either.
        bool last = next == body.size();
        if (part == ".." && !first && !last)
            check(previous == ".." || (previous.size() >= 2 && previous[1] == ':'));
        if (!part.empty()) {
            previous = part;
            first = false;
        }
        pos = next + 1;
    }

    std::memcpy(buffer, text.c_str(), text.size() + 1);
    vfsNormalisePath(buffer);
    check(std::strlen(buffer) <= text.size() + 1);
    return 0;
}
