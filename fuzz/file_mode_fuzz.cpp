// Mode texts of file opens: every text is parsed by the file layer and by a reading of the grammar written
// out here (the letters M, V, C and R are dropped from the first nine characters; a U, b or t in second place
// is taken out; then "r+", "w+", "a+", "r", "w" or "a" in any case, an optional b or t, an optional U, and
// the end). Both must agree on the verdict, the mode value and both flags; a refused text records error 1000,
// and the binary form handed to drivers parses back to the same mode.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fs/file_handles.h"
#include "fuzz/support/fuzz_file_system.h"

namespace {

struct Expected {
    bool ok;
    int32_t mode;
    bool binary;
    bool skipUser;
};

Expected readMode(const std::string &text) {
    Expected e{false, 0, false, false};
    std::string m;
    for (size_t i = 0; i < text.size() && i < 9; ++i) {
        char c = text[i];
        if (c != 'M' && c != 'V' && c != 'C' && c != 'R')
            m.push_back(c);
    }
    if (m.size() >= 2 && (m[1] == 'U' || m[1] == 'b' || m[1] == 't')) {
        e.skipUser = m[1] == 'U';
        e.binary = m[1] == 'b';
        m.erase(1, 1);
    }
    static const struct {
        const char *text;
        int32_t mode;
    } kNames[] = {{"r+", 25}, {"w+", 28}, {"a+", 58}, {"r", 9}, {"w", 20}, {"a", 50}};
    size_t used = 0;
    for (const auto &name : kNames) {
        std::string n = name.text;
        if (m.size() < n.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < n.size(); ++i)
            same = same && std::tolower(static_cast<unsigned char>(m[i])) == n[i];
        if (same) {
            e.mode = name.mode;
            used = n.size();
            break;
        }
    }
    if (used == 0)
        return Expected{false, 0, false, false};
    size_t at = used;
    if (at < m.size() && m[at] == 'b') {
        e.binary = true;
        ++at;
    } else if (at < m.size() && m[at] == 't') {
        ++at;
    }
    if (at < m.size() && m[at] == 'U') {
        e.skipUser = true;
        ++at;
    }
    e.ok = at == m.size();
    return e;
}

void check(bool ok, const std::string &text, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "mode text \"%s\": %s\n", text.c_str(), what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        fuzz_fs::startFileModule();
        started = true;
    }
    if (size > 64)
        size = 64;
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0')); // what the C text holds
    Expected expected = readMode(text);
    ParsedFileMode parsed{-1, false, false};
    errorGetAndClear(kFileDevice);
    bool ok = vfsParseMode(text.c_str(), &parsed);
    int32_t error = errorGetAndClear(kFileDevice);
    check(ok == expected.ok, text, "verdicts differ");
    if (!ok) {
        check(error == kFileErrorMode, text, "a refused text records error 1000");
        return 0;
    }
    check(error == 0, text, "an accepted text records no error");
    check(parsed.mode == expected.mode, text, "mode values differ");
    check(parsed.binary == expected.binary, text, "binary flags differ");
    check(parsed.skipUser == expected.skipUser, text, "skip-user flags differ");
    ParsedFileMode again{-1, false, false};
    check(vfsParseMode(vfsBinaryModeText(parsed.mode), &again), text, "the binary form is refused");
    check(again.mode == parsed.mode && again.binary && !again.skipUser, text, "the binary form means another mode");
    return 0;
}
