#include "core/config_seams.h"

#include <cstdlib>

#include "core/device_errors.h"
#include "core/device_modules.h"
#include "core/module_state.h"
#include "core/str_format.h"
#include "core/str_scan.h"

// The store record comes from the loader's internal heap, its arrays from the system allocator. Until the
// loader heap is merged in, both come from the system allocator.
void* configHeapAlloc(size_t size) { return std::calloc(1, size); }
void configHeapFree(void* block) { std::free(block); }
void* configOsRealloc(void* block, size_t size) { return std::realloc(block, size); }
void configOsFree(void* block) { std::free(block); }

void configErrorRecord(int32_t code, int32_t severity) { errorRecord(kDeviceConfig, code, severity); }

bool configModuleIsUp() { return deviceModuleIsUp(kModuleConfig); }

void configStateClaim(void* block, size_t size) { moduleStateClaim(kBlockConfig, block, size); }
void configStateRelease(void* block, size_t size) { moduleStateRelease(kBlockConfig, block, size); }

bool configScanInt(const char* text, int32_t* value, int32_t* used) {
    int32_t v = 0;
    int n = 0;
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
