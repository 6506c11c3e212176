#include "core/config_seams.h"

#include <cstdlib>
#include <cstring>

#include "core/config_store.h"

// Provisional bodies until the loader heap, the error slots and the module framework are merged in.

namespace {
struct ErrorSlot {
    int32_t code = 0;
    int32_t severity = 0;
};
thread_local ErrorSlot tErrorSlot;

bool isBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}
} // namespace

void* configHeapAlloc(size_t size) { return std::calloc(1, size); }
void configHeapFree(void* block) { std::free(block); }
void* configOsRealloc(void* block, size_t size) { return std::realloc(block, size); }
void configOsFree(void* block) { std::free(block); }

void configErrorRecord(int32_t code, int32_t severity) { tErrorSlot = {code, severity}; }

int32_t configErrorGetAndClear() {
    int32_t code = tErrorSlot.code;
    tErrorSlot.code = 0;
    return code;
}

bool configModuleIsUp() { return configStore() != nullptr; }

void configStateClaim(void* block, size_t size) { std::memset(block, 0, size); }
void configStateRelease(void* block, size_t size) { std::memset(block, 0, size); }

bool configScanInt(const char* text, int32_t* value, int32_t* used) {
    const char* p = text;
    while (isBlank(*p)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    bool any = false;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
        any = true;
    } else if (p[0] == '0') {
        base = 8;
    }
    uint64_t v = 0;
    while (digitValue(*p) < base) {
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digitValue(*p));
        ++p;
        any = true;
    }
    if (!any) return false;
    if (negative) v = ~v + 1;
    *value = static_cast<int32_t>(static_cast<uint32_t>(v));
    *used = static_cast<int32_t>(p - text);
    return true;
}

bool configScanUnsigned(const char* text, uint32_t* value, int32_t* used) {
    const char* p = text;
    while (isBlank(*p)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    if (digitValue(*p) >= 10) return false;
    uint64_t v = 0;
    while (digitValue(*p) < 10) {
        v = v * 10 + static_cast<uint64_t>(digitValue(*p));
        ++p;
    }
    if (negative) v = ~v + 1;
    *value = static_cast<uint32_t>(v);
    *used = static_cast<int32_t>(p - text);
    return true;
}

int32_t configFormatInt(char* out, int32_t value) {
    char digits[12];
    int32_t n = 0;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int32_t len = 0;
    if (value < 0) out[len++] = '-';
    while (n > 0) out[len++] = digits[--n];
    out[len] = '\0';
    return len;
}
