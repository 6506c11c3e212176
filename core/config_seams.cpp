/*
 * Passes the configuration's memory, error and number-text calls on to the C library and the core
 * string helpers. The last error is kept per thread, while one flag for the whole process marks
 * the module state as claimed.
 */
#include "core/config_seams.h"

#include <cstdlib>
#include <cstring>

#include "core/config_store.h"
#include "core/str_format.h"
#include "core/str_scan.h"

// Provisional bodies until the loader heap, the error slots and the module framework are merged in.

namespace {
struct ErrorSlot {
    int32_t code = 0;
    int32_t severity = 0;
};
thread_local ErrorSlot tErrorSlot;

} // namespace

void* configHeapAlloc(size_t size) { return std::calloc(1, size); }
void configHeapFree(void* block) { std::free(block); }
void* configOsRealloc(void* block, size_t size) { return std::realloc(block, size); }
void configOsFree(void* block) { std::free(block); }

void configErrorRecord(int32_t code, int32_t severity) { tErrorSlot = {code, severity}; }

// Clears just the code; the severity stays until the next record.
int32_t configErrorGetAndClear() {
    int32_t code = tErrorSlot.code;
    tErrorSlot.code = 0;
    return code;
}

bool configModuleIsUp() { return configStore() != nullptr; }

bool gStateClaimed = false;

void configStateClaim(void* block, size_t size) {
    // A repeated claim leaves the block alone, so a second module start keeps the store pointer
    // set by the first.
    if (gStateClaimed) return;
    std::memset(block, 0, size);
    gStateClaimed = true;
}

void configStateRelease(void* block, size_t size) {
    std::memset(block, 0, size);
    gStateClaimed = false;
}

bool configScanInt(const char* text, int32_t* value, int32_t* used) {
    int32_t v = 0;
    int n = 0;
    // Expects a count of 1, with %n left out of it; otherwise value and used stay as the caller
    // set them.
    if (strScan(text, "%i%n", &v, &n) != 1) return false;
    *value = v;
    *used = n;
    return true;
}

bool configScanUnsigned(const char* text, uint32_t* value, int32_t* used) {
    uint32_t v = 0;
    int n = 0;
    if (strScan(text, "%u%n", &v, &n) != 1) return false;
    *value = v;
    *used = n;
    return true;
}

int32_t configFormatInt(char* out, int32_t value) { return strFormat(out, "%d", value); }
