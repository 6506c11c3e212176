// Fuzzes the GL device's names: the library keys of the configuration (values up to and past 255 characters, any
// requested version) and the lookups that fill the proc table and answer glesLookup, over recording stand-ins for the
// library loader. Checks that no library name handed to the loader is longer than 255 characters (each key's value
// arrives whole or cut at 255), that a lookup asks the plain name and at most its "OES" form cut at 255 characters
// (for a "gl" name not ending in "OES"), that every slot is asked for, and that every library loaded is freed once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/config/config_store.h"
#include "tests/support/config_fakes.h"
#include "win8/gl/gl_device.h"
#include "win8/gl/gl_proc_table.h"

namespace {

int gLibraryMarks[3];
std::vector<std::string> gLoaded, gAsked;
bool gRecordAsked = false; // the table's fill asks 367 names or more: recorded only when the input says so
int gUnloads = 0;
// Names that resolve: decided by the input for each library.
uint8_t gResolveMask = 0;

void check(bool condition) {
    if (!condition)
        std::abort();
}

void *load(const char *name) {
    check(name != nullptr && std::strlen(name) <= 255);
    gLoaded.push_back(name);
    // A name starting with 'l' loads, as the first, second or third library by its length.
    return name[0] == 'l' ? &gLibraryMarks[std::strlen(name) % 3] : nullptr;
}

void *symbol(void *library, const char *name) {
    check(library != nullptr && name != nullptr);
    if (gRecordAsked)
        gAsked.push_back(name);
    const int index = static_cast<int>(static_cast<int *>(library) - gLibraryMarks);
    check(index >= 0 && index < 3);
    // The probes' names resolve everywhere; others by a bit of their length and the library.
    if (std::strcmp(name, "eglQueryContext") == 0 || std::strcmp(name, "glVertexAttribPointer") == 0 ||
        std::strcmp(name, "glVertexPointer") == 0 || std::strcmp(name, "glGetUniformBlockIndex") == 0)
        return &gLibraryMarks[index];
    return (gResolveMask >> ((std::strlen(name) + static_cast<size_t>(index)) % 8)) & 1 ? &gLibraryMarks[index]
                                                                                        : nullptr;
}

int32_t unload(void *library) {
    check(library != nullptr);
    ++gUnloads;
    return 0;
}

const GLLibraryOps kOps{load, symbol, unload};

bool endsWithOES(const std::string &s) { return s.size() >= 3 && s.compare(s.size() - 3, 3, "OES") == 0; }

struct Setup {
    Setup() {
        configTestHeap();
        configModuleStart();
        glesSetLibraryOps(&kOps);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Setup setup;
    if (size < 3)
        return 0;
    const int version = data[0] % 6 - 1; // -1 .. 4
    gResolveMask = data[1];
    const size_t split = size > 3 ? 3 + data[2] % (size - 3 + 1) : 3;
    // The rest: a library name (the key's value, up to 4 times longer than the input part) and a name to look up.
    std::string value(reinterpret_cast<const char *>(data + 3), split - 3);
    for (char &c : value)
        if (c == '\0')
            c = 'l';
    if (!value.empty() && (data[2] & 0x80) != 0)
        value = value + value + value + value;
    std::string name(reinterpret_cast<const char *>(data + split), size - split);
    name = name.substr(0, name.find('\0'));
    if ((data[1] & 1) != 0)
        name = "gl" + name;

    // A fresh store each time: overwritten values stay in the store's pool.
    configModuleStop();
    configModuleStart();
    configSetValue("QOR", "SysGlesVersion", std::to_string(version).c_str(), true);
    for (const char *key : {"SimulGles1Lib1", "SimulGles2Lib1", "SimulGles2Lib3"})
        configSetValue("QOR", key, value.c_str(), true);
    gLoaded.clear();
    gAsked.clear();
    gUnloads = 0;

    gRecordAsked = (data[2] & 0x40) != 0;
    const bool loaded = glesLoadLibraries();
    for (const std::string &n : gLoaded)
        check(n == value.substr(0, 255) || n == "libEGL.dll" || n == "libGLESv2.dll");
    if (loaded) {
        if (gRecordAsked) {
            // Every slot was asked for by its own name.
            std::set<std::string> asked(gAsked.begin(), gAsked.end());
            for (int32_t slot = 0; slot < kGLProcSlotCount; ++slot)
                check(asked.count(kGLProcNames[slot]) != 0);
        }
        gRecordAsked = true;
        gAsked.clear();
        void *found = glesLookup(name.c_str());
        check(!gAsked.empty());
        for (const std::string &a : gAsked)
            check(a == name ||
                  (a == (name + "OES").substr(0, 255) && name.compare(0, 2, "gl") == 0 && !endsWithOES(name)));
        if (found == nullptr)
            check(glesLookup(name.c_str()) == nullptr);
    }
    // Whatever loaded, on a failed probe or at the end, is freed once.
    const auto loads = std::count_if(gLoaded.begin(), gLoaded.end(), [](const std::string &n) { return n[0] == 'l'; });
    glesFreeLibraries();
    check(gUnloads == loads);
    return 0;
}
