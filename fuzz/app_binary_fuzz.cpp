// The application-binary lookup and the queue of binaries: a queued path with its data directory and its
// append and prepend configuration texts, the GameExecutable setting, then the start-up's reading of the
// configuration texts (the prepend text, qor.ubr, app.ubr, the append text, the last two as memory files)
// and the search for the executable, over a package and a local folder in a temporary folder. Checks that
// a queued entry keeps its texts whole, that a found executable exists, that the queue never holds more
// than three entries, and that nothing but the local folder changes.
//
// Input: NUL-separated fields: the queued path, the data directory ("-" for none), the append text, the
// prepend text and the GameExecutable setting (absent: not set); a missing field is null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config/config_store.h"
#include "core/loader/loader_app_binary.h"
#include "core/loader/loader_startup.h"
#include "fs/file_path_entries.h"
#include "fuzz/support/fuzz_file_system.h"

namespace {

std::string gPkg;
std::string gLocal;

void check(bool ok, int line = __builtin_LINE()) {
    if (!ok) {
        std::fprintf(stderr, "app_binary: check at line %d failed\n", line);
        std::abort();
    }
}

void fillPackage() {
    fuzz_fs::emptyFolder(gPkg);
    fuzz_fs::writeFile(gPkg + "/qor.ubr", "[QOR]\nMemSize=1000000\n{OS = Linux}\nKey = 1\n{}\n");
    fuzz_fs::writeFile(gPkg + "/app.ubr", "[QOR]\nGameExecutable=levels/two/game\n[APP]\nName=\"probe\"\n");
    fuzz_fs::writeFile(gPkg + "/a.qbx", "not a library");
    fuzz_fs::writeFile(gPkg + "/b.qor", "older extension");
    fuzz_fs::writeFile(gPkg + "/levels/two/game.qbx", "not a library");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (gPkg.empty()) {
        const std::string &folder = fuzz_fs::temporaryFolder("app_binary");
        gPkg = folder + "/pkg";
        gLocal = folder + "/local";
        fillPackage();
    }
    if (size > 2048)
        return 0;
    std::vector<std::string> fields;
    std::string input(reinterpret_cast<const char *>(data), size);
    for (size_t at = 0; at <= input.size() && fields.size() < 5;) {
        size_t end = input.find('\0', at);
        if (end == std::string::npos)
            end = input.size();
        fields.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    auto field = [&](size_t i) -> const char * { return i < fields.size() ? fields[i].c_str() : nullptr; };
    const char *path = field(0);
    const char *directory = field(1) != nullptr && std::strcmp(field(1), "-") != 0 ? field(1) : nullptr;
    const char *append = field(2);
    const char *prepend = field(3);
    const char *executable = field(4);

    fuzz_fs::emptyFolder(gLocal);
    fuzz_fs::startFileModule();
    configModuleStop();
    configModuleStart();
    vfsSetDriveRoot("rom://", gPkg.c_str());
    vfsSetDriveRoot("ram://", gLocal.c_str());
    if (executable != nullptr)
        configSetValue("QOR", "GameExecutable", executable, true);

    PendingGameQueue &queue = loaderPendingGames();
    check(queue.GetCount() == 0);
    for (int round = 0; round < 4; ++round) {
        int32_t before = queue.GetCount();
        if (loaderQueueGame(path, directory, append, prepend) == 0) {
            check(queue.GetCount() == before + 1);
            const PendingGame &e = queue.entries[0];
            check(std::strlen(e.path) < kPendingPathSize && std::strlen(e.dataDirectory) < kPendingPathSize);
            check(path != nullptr &&
                  (std::string(e.path) == path || std::string(e.path) == std::string(path) + ".qbx"));
            check(append == nullptr ? e.appendText == nullptr : std::strcmp(e.appendText, append) == 0);
            check(prepend == nullptr ? e.prependText == nullptr : std::strcmp(e.prependText, prepend) == 0);
        } else {
            check(queue.GetCount() == before);
        }
        check(queue.GetCount() <= kPendingGameCapacity);
    }

    loaderReadConfigFiles();
    char name[kPendingPathSize] = "";
    if (loaderFindExecutable(name) == 0) {
        check(name[0] != '\0' && std::strlen(name) < kPendingPathSize);
        check(qorFileCheckExists(name) != 0);
    }
    while (queue.GetCount() > 0)
        queue.PopFront();

    // Only the local folder may change; the package is read-only to the runtime.
    check(fuzz_fs::readFile(gPkg + "/qor.ubr").size() > 0 && fuzz_fs::readFile(gPkg + "/a.qbx") == "not a library");
    return 0;
}
