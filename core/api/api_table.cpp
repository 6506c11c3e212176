/*
 * Expands one list of rows several times into parallel constant arrays of addresses, names, hashes
 * and flags, then builds function tables from them. Each build copies the default addresses into a
 * fresh array and points the record at it and at the shared hashes and flags. The allocator pair
 * and the GL check are atomic function pointers with working defaults, so a build can run before
 * anything is installed; a changed check affects later builds only.
 */
#include "core/api/api_table.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/api/api_device_numbers.h"

// The table takes each entry's address by symbol; the entries' own headers (with their real signatures)
// stay out of this file so that one list row is all an entry needs.
#define QOR_FN(symbol) extern "C" void symbol();
#define QOR_STUB_ZERO
#define QOR_STUB_NOTHING
#define QOR_STUB_TRUE
// In this pass a row leaves only its function column, which becomes a declaration for QOR_FN and
// nothing for the stubs, already declared in the header.
#define QOR_API(index, name, flags, returnSize, function) function
#include "core/api/api_table_list.h"
#undef QOR_FN
#undef QOR_STUB_ZERO
#undef QOR_STUB_NOTHING
#undef QOR_STUB_TRUE

int32_t errorRecord(uint32_t device, int32_t code, int32_t severity);

namespace {

template <typename Function> void *entryAddress(Function *function) { return reinterpret_cast<void *>(function); }

// From here the same column yields an address instead of a declaration.
#define QOR_FN(symbol) entryAddress(&(symbol))
#define QOR_STUB_ZERO entryAddress(&apiStubReturnZero)
#define QOR_STUB_NOTHING entryAddress(&apiStubDoNothing)
#define QOR_STUB_TRUE entryAddress(&apiStubReturnTrue)

void *const kDefaultEntries[QOR_API_ENTRY_COUNT] = {
#define QOR_API(index, name, flags, returnSize, function) function,
#include "core/api/api_table_list.h"
};

// The list is in index order with no gap: each row's index is its position.
constexpr int kListIndexes[] = {
#define QOR_API(index, name, flags, returnSize, function) index,
#include "core/api/api_table_list.h"
};
// kListIndexes takes its size from the rows, whereas kDefaultEntries has a fixed size and would
// silently fill missing rows with null.
static_assert(sizeof kListIndexes / sizeof kListIndexes[0] == QOR_API_ENTRY_COUNT);
constexpr bool listInOrder() {
    for (int i = 0; i < QOR_API_ENTRY_COUNT; ++i)
        if (kListIndexes[i] != i)
            return false;
    return true;
}
// Rows numbered 0, 1, 3 would fail here, as position 2 holds 3; without this, a lookup by index
// would reach the wrong entry.
static_assert(listInOrder());

void *zeroedSystemAllocation(size_t bytes) { return std::calloc(1, bytes); }
void systemRelease(void *memory) { std::free(memory); }
bool glNeverReady() { return false; }

std::atomic<ApiTableAllocate> gAllocate{zeroedSystemAllocation};
std::atomic<ApiTableRelease> gRelease{systemRelease};
std::atomic<ApiGlReadyCheck> gGlReady{glNeverReady};

} // namespace

const char *const kApiEntryNames[QOR_API_ENTRY_COUNT] = {
#define QOR_API(index, name, flags, returnSize, function) #name,
#include "core/api/api_table_list.h"
};

const uint32_t kApiEntryHashes[QOR_API_ENTRY_COUNT] = {
#define QOR_API(index, name, flags, returnSize, function) apiNameHash(#name),
#include "core/api/api_table_list.h"
};

const ApiEntryFlags kApiEntryFlags[QOR_API_ENTRY_COUNT] = {
#define QOR_API(index, name, flags, returnSize, function) static_cast<ApiEntryFlags>((flags) | (returnSize)),
#include "core/api/api_table_list.h"
};

extern "C" {
intptr_t apiStubReturnZero() { return 0; }
void apiStubDoNothing() {}
uint8_t apiStubReturnTrue() { return 1; }
}

void apiTableSetGlReadyCheck(ApiGlReadyCheck check) {
    gGlReady.store(check != nullptr ? check : glNeverReady, std::memory_order_release);
}

void apiTableSetAllocator(ApiTableAllocate allocate, ApiTableRelease release) {
    // The two are replaced as a pair, so a single null cannot leave memory from one allocator to
    // the other's release. Change them only while no built record is outstanding: apiTableFree
    // uses the release installed at that moment.
    if (allocate == nullptr || release == nullptr) {
        allocate = zeroedSystemAllocation;
        release = systemRelease;
    }
    gAllocate.store(allocate, std::memory_order_release);
    gRelease.store(release, std::memory_order_release);
}

void *apiTableDefaultEntry(int32_t index) {
    if (index < 0 || index >= QOR_API_ENTRY_COUNT)
        return nullptr;
    return kDefaultEntries[index];
}

bool apiTableBuild(qorPlatformFunctionTable *record) {
    if (record == nullptr)
        return false;
    // Cleared before the allocation, so a failed build leaves an empty record that apiTableFree
    // accepts.
    std::memset(record, 0, sizeof *record);
    auto **entries =
        static_cast<void **>(gAllocate.load(std::memory_order_acquire)(sizeof(void *) * QOR_API_ENTRY_COUNT));
    if (entries == nullptr)
        return false;
    // Each record owns its copy, so the GL replacement below alters neither the defaults nor
    // another record.
    std::memcpy(entries, kDefaultEntries, sizeof kDefaultEntries);
    record->count = QOR_API_ENTRY_COUNT;
    record->names = nullptr;
    record->hashes = kApiEntryHashes;
    record->tableMemory = entries;
    record->flags = kApiEntryFlags;
    record->table = entries;
    // Asked once per build: a table built before GL is ready keeps its zero stubs until it is
    // built again.
    if (!gGlReady.load(std::memory_order_acquire)()) {
        for (int i = 0; i < QOR_API_ENTRY_COUNT; ++i)
            if ((kApiEntryFlags[i] & QOR_API_FLAG_GL) != 0)
                entries[i] = entryAddress(&apiStubReturnZero);
    }
    return true;
}

void apiTableFree(qorPlatformFunctionTable *record) {
    if (record == nullptr)
        return;
    ApiTableRelease release = gRelease.load(std::memory_order_acquire);
    // After a build both fields hold the same array, which must be released once. A different
    // array in use goes through the same release function, so it must come from the matching
    // allocator.
    if (record->table != nullptr && record->table != record->tableMemory)
        release(record->table);
    if (record->tableMemory != nullptr)
        release(record->tableMemory);
    // All six fields, the array in use too: a record left pointing at the freed array invites a late read.
    std::memset(record, 0, sizeof *record);
}

const char *apiTableFindName(const qorPlatformFunctionTable *record, const void *function) {
    if (record == nullptr || record->names == nullptr || record->table == nullptr || function == nullptr)
        return nullptr;
    // The first match wins, so a stub shared by several entries gives the name of the lowest
    // index.
    for (int32_t i = 0; i < record->count; ++i)
        if (record->table[i] == function)
            return record->names[i];
    return nullptr;
}
