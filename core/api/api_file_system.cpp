// The core's door to the file system, and the stand-in for a file system that is down.
#include "core/api/api_file_system.h"

#include <atomic>

namespace {

int32_t noOpen(const char *, const char *) { return 0; }
int32_t noOpenFromMemory(void *, int32_t) { return 0; }
int32_t noClose(int32_t) { return 1; }
int32_t noRead(void *, int32_t, int32_t, int32_t) { return 0; }
int32_t noWrite(const void *, int32_t, int32_t, int32_t) { return 0; }
int32_t noChar(int32_t) { return -1; }
// A loop that reads until end of file stops at its first test instead of spinning on reads that
// yield nothing.
int32_t atEnd(int32_t) { return 1; }
uint8_t noFile(const char *) { return 0; }
int32_t noRemove(const char *) { return 1; }
int64_t noFileInt(const char *, int32_t) { return -1; }
void *noListing(const char *) { return nullptr; }
// Empties the name as well as returning 1, so a caller that skips the result still finds a
// terminated string.
int32_t noNext(void *, char *name, int32_t size) {
    if (name != nullptr && size > 0)
        name[0] = '\0';
    return 1;
}
int32_t noListClose(void *) { return 1; }
int32_t noReplace(const char *, const void *, int32_t) { return 1; }
int32_t noNativePath(char *out, const char *, size_t size, uint32_t) {
    if (out != nullptr && size > 0)
        out[0] = '\0';
    return 1;
}
void noPrefix(const char *) {}
void nothing() {}

// Filled by position, so the order must follow the members of CoreFileSystem. noClose, noChar and
// atEnd share one signature: swapping them would still compile.
const CoreFileSystem kNoFileSystem{noOpen,      noOpenFromMemory, noClose,      noRead,    noWrite,   noChar,
                                   atEnd,       noFile,           noRemove,     noFileInt, noListing, noNext,
                                   noListClose, noReplace,        noNativePath, noPrefix,  nothing};

// Set and cleared on the loader thread by the file module's start and stop.
std::atomic<const CoreFileSystem *> gFileSystem{nullptr};

} // namespace

void coreSetFileSystem(const CoreFileSystem *fileSystem) { gFileSystem.store(fileSystem); }

const CoreFileSystem &coreFileSystem() {
    // One load serves both the test and the dereference, so a stop in between cannot make this a
    // null reference.
    const CoreFileSystem *fs = gFileSystem.load();
    return fs != nullptr ? *fs : kNoFileSystem;
}
