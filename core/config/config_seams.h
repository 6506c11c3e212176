// What the configuration store and parser need from the rest of the runtime, gathered in one place so each
// need has one body to point at the service that provides it.
#pragma once

#include <cstddef>
#include <cstdint>

// The loader's internal heap (the store record itself).
void *configHeapAlloc(size_t size);
void configHeapFree(void *block);

// The operating-system allocator (the store's growing arrays). Realloc of null allocates.
void *configOsRealloc(void *block, size_t size);
void configOsFree(void *block);

// Records an error on the calling thread's configuration slot.
void configErrorRecord(int32_t code, int32_t severity);

// Whether the configuration module is running.
bool configModuleIsUp();

// Claims / releases the configuration module's state block.
void configStateClaim(void *block, size_t size);
void configStateRelease(void *block, size_t size);

// "%i" read at text (white space skipped first): true with the value and the characters used.
bool configScanInt(const char *text, int32_t *value, int32_t *used);
// "%u" read at text: true with the value and the characters used.
bool configScanUnsigned(const char *text, uint32_t *value, int32_t *used);
// "%d" of value into out (at least 12 bytes); returns the length.
int32_t configFormatInt(char *out, int32_t value);
