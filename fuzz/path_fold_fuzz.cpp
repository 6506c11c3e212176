// The case-folding path resolution of the Win32 file stand-in, over a tree of names that differ only in
// case (ASCII, Latin-1, Greek with its final sigma, Cyrillic) in a temporary folder. The result is checked
// against the rule written out here: a path that exists is kept; otherwise, part by part, a part that exists
// under its own name is kept, one that does not is replaced by the byte-wise smallest entry of its directory
// that equals it with case folded, and from the first part without such an entry the rest is kept as given.
// Queries that would leave the tree are not fed; the tree holds no links. An input that starts with 0xFE first
// makes or removes a file of the tree behind the lookup's back (its next byte says which, where and how), so
// that folder tables the lookup keeps are checked against a tree that changes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/support/fuzz_file_system.h"
#include "platform/win32/path_fold.h"

namespace {

namespace fsys = std::filesystem;

const char *const kNames[] = {"Alpha",
                              "alpha",
                              "ALPHA",
                              "data.txt",
                              "DATA.TXT",
                              "Data",
                              "\xC3\x84rger",             // Ärger
                              "\xC3\xA4rger",             // ärger
                              "\xCE\xA3\xCE\xBF\xCF\x86", // Σοφ
                              "\xCF\x83\xCE\xBF\xCF\x86", // σοφ
                              "\xCF\x82",                 // final sigma
                              "\xD0\x9F\xD1\x80\xD0\xB8", // При
                              "\xD0\xBF\xD1\x80\xD0\xB8", // при
                              "x"};

const char *const kTokens[] = {"/",
                               "//",
                               ".",
                               "..",
                               "alpha",
                               "ALPHA",
                               "Alpha",
                               "aLpHa",
                               "data",
                               "DATA",
                               "Data",
                               ".txt",
                               ".TXT",
                               "x",
                               "X",
                               "\xC3\x84",
                               "\xC3\xA4",
                               "rger",
                               "RGER",
                               "\xCE\xA3",
                               "\xCF\x83",
                               "\xCF\x82",
                               "\xCE\xBF\xCF\x86",
                               "\xD0\x9F",
                               "\xD0\xBF",
                               "\xD1\x80\xD0\xB8",
                               "\xD0\xA0\xD0\x98",
                               "\xFF",
                               "\xC3",
                               "*",
                               "?",
                               " ",
                               "missing"};

std::string gTree;

const char *const kChangedFiles[] = {"Fresh.txt", "FRESH.TXT", "data.txt", "x"};
const char *const kChangedFolders[] = {"", "/Alpha", "/alpha", "/Data/\xCF\x83\xCE\xBF\xCF\x86"};

// Makes (high bit clear) or removes a file of the tree, behind the lookup's back.
void changeTree(uint8_t how) {
    const std::string p = gTree + kChangedFolders[(how >> 2) % 4] + "/" + kChangedFiles[how % 4];
    std::error_code ec;
    if (how & 0x80)
        fsys::remove(p, ec);
    else if (!fsys::exists(p, ec))
        fuzz_fs::writeFile(p, "changed");
}

void makeTree() {
    const std::string &folder = fuzz_fs::temporaryFolder("path_fold");
    gTree = folder + "/tree";
    fuzz_fs::emptyFolder(gTree);
    // Every name at the top, and again below two directories whose names differ only in case.
    for (const char *dir : {"", "/Alpha", "/alpha", "/Data/\xCF\x83\xCE\xBF\xCF\x86"}) {
        for (const char *name : kNames) {
            std::string p = gTree + dir + "/" + name;
            std::error_code ec;
            if (std::string(name).find('.') != std::string::npos || std::string(name) == "x") {
                if (!fsys::exists(p, ec))
                    fuzz_fs::writeFile(p, name);
            } else {
                fsys::create_directories(p, ec);
            }
        }
    }
}

bool existsHere(const std::string &p) {
    std::error_code ec;
    return fsys::exists(fsys::symlink_status(p, ec));
}

// The rule, written out: the resolution of `path` (absolute, inside the tree).
std::string expectedResolution(const std::string &path) {
    if (existsHere(path))
        return path;
    std::vector<std::string> parts;
    for (size_t pos = 0; pos < path.size();) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        if (next > pos)
            parts.push_back(path.substr(pos, next - pos));
        pos = next + 1;
    }
    std::string result = "/";
    bool matching = true;
    for (const std::string &part : parts) {
        std::string dir = result;
        if (result.back() != '/')
            result += '/';
        if (!matching || part == "." || part == ".." || existsHere(result + part)) {
            result += part;
            continue;
        }
        std::string best;
        std::error_code ec;
        for (fsys::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (qor::win32::namesEqualIgnoringCase(name, part) && (best.empty() || name < best))
                best = name;
        }
        if (best.empty()) {
            matching = false;
            result += part;
        } else {
            result += best;
        }
    }
    if (path.back() == '/' && result.back() != '/')
        result += '/';
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (gTree.empty())
        makeTree();
    if (size >= 2 && data[0] == 0xFE) {
        changeTree(data[1]);
        data += 2;
        size -= 2;
    }
    if (size > 64)
        size = 64;
    std::string query = gTree + "/";
    for (size_t i = 0; i < size; ++i)
        query += kTokens[data[i] % (sizeof kTokens / sizeof kTokens[0])];
    // Only paths inside the tree are looked up: nothing outside the harness's own folder is read.
    std::string folded = fsys::path(query).lexically_normal().string();
    if (folded.compare(0, gTree.size(), gTree) != 0 || (folded.size() > gTree.size() && folded[gTree.size()] != '/'))
        return 0;
    std::string got = qor::win32::resolvePathIgnoringCase(query);
    std::string expected = expectedResolution(query);
    if (got != expected) {
        std::fprintf(stderr, "path_fold: \"%s\" resolved to \"%s\", expected \"%s\"\n", query.c_str(), got.c_str(),
                     expected.c_str());
        std::abort();
    }
    return 0;
}
