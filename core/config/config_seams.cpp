/*
 * These thin forwarders bind the configuration code to the runtime's heaps, error slots, module
 * state and text routines, filling in the configuration's own identifiers. Two allocators are in
 * use, so a block must go back through the free function that matches its source.
 */
#include "core/config/config_seams.h"

#include "core/api/api_errors.h"
#include "core/api/api_module_state.h"
#include "core/api/api_modules.h"
#include "core/memory/memory_loader_heap.h"
#include "core/memory/memory_system_alloc.h"
#include "core/text/str_format.h"
#include "core/text/str_scan.h"

// The store record comes from the loader's internal heap, its arrays from the system allocator; a failed
// growth sets the out-of-memory flag, which the loader reports.
void *configHeapAlloc(size_t size) { return qor::loaderHeapAlloc(size); }
void configHeapFree(void *block) { qor::loaderHeapFree(block); }
// A null block marks the first growth, so an array can start as null and grow through this one
// call.
void *configOsRealloc(void *block, size_t size) {
    return block == nullptr ? qor::qorMallocOS(size, false) : qor::qorReallocOS(block, size, false);
}
void configOsFree(void *block) { qor::qorFreeOS(block); }

void configErrorRecord(int32_t code, int32_t severity) { errorRecord(kDeviceConfig, code, severity); }

bool configModuleIsUp() { return deviceModuleIsUp(kModuleConfig); }

void configStateClaim(void *block, size_t size) { moduleStateClaim(kBlockConfig, block, size); }
void configStateRelease(void *block, size_t size) { moduleStateRelease(kBlockConfig, block, size); }

bool configScanInt(const char *text, int32_t *value, int32_t *used) {
    int32_t v = 0;
    int n = 0;
    // The count covers the integer but not %n, hence 1. "  0x1F," gives 31 with 6 characters used,
    // blanks included.
    if (strScan(text, "%i%n", &v, &n) != 1)
        return false;
    *value = v;
    *used = n;
    return true;
}

bool configScanUnsigned(const char *text, uint32_t *value, int32_t *used) {
    uint32_t v = 0;
    int n = 0;
    if (strScan(text, "%u%n", &v, &n) != 1)
        return false;
    *value = v;
    *used = n;
    return true;
}

// The longest result, "-2147483648", takes 11 characters and a NUL.
int32_t configFormatInt(char *out, int32_t value) { return strFormat(out, "%d", value); }
