// Building the platform function table handed to the application binary and to extension libraries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qor/platform_table.h"

constexpr int32_t kApiEntryCount = QOR_API_ENTRY_COUNT;

// djb2 (start 5381, multiply by 33, add the byte) of an entry's name.
constexpr uint32_t apiNameHash(const char *name) {
    uint32_t hash = 5381;
    for (; *name != '\0'; ++name)
        hash = hash * 33u + static_cast<uint8_t>(*name);
    return hash;
}

// The constant tables shared by every record, in index order.
extern const uint32_t kApiEntryHashes[QOR_API_ENTRY_COUNT];
extern const ApiEntryFlags kApiEntryFlags[QOR_API_ENTRY_COUNT];
// The runtime's own names of the entries (not handed to the application: the record's names stay null).
extern const char *const kApiEntryNames[QOR_API_ENTRY_COUNT];

// Allocates the entry array, fills all 648 entries and the record, then replaces every GL-flagged entry by
// the function returning 0 when OpenGL ES is not ready. Returns false (record zeroed) when the allocation
// fails or there is no record.
bool apiTableBuild(qorPlatformFunctionTable *record);
// Frees the entry array (and the array in use, when it differs) and zeroes every field of the record. A null
// record or an empty one is left alone.
void apiTableFree(qorPlatformFunctionTable *record);
// The name of the entry holding the function, from the record's names table: none is provided, so null.
const char *apiTableFindName(const qorPlatformFunctionTable *record, const void *function);
// The function the built-in list puts at an index (before the GL rule); null outside 0-647.
void *apiTableDefaultEntry(int32_t index);

// The shared stubs.
extern "C" {
intptr_t apiStubReturnZero();
void apiStubDoNothing();
uint8_t apiStubReturnTrue();
}

// Seams.
// Whether OpenGL ES is ready (the GL device's glesIsReady). Until the GL device installs it: not ready.
using ApiGlReadyCheck = bool (*)();
void apiTableSetGlReadyCheck(ApiGlReadyCheck check);
// Where the entry array comes from (the loader's internal heap). Until the heap installs its pair a zeroed
// system allocation serves. The allocator must return zeroed memory.
using ApiTableAllocate = void *(*)(size_t bytes);
using ApiTableRelease = void (*)(void *memory);
void apiTableSetAllocator(ApiTableAllocate allocate, ApiTableRelease release);
