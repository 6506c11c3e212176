#pragma once
// The extension registry: up to 64 named function tables that the application fetches by name. Built-in
// extensions register when the extensions module starts, extension libraries through qorExtRegister while
// the start-up loads them. An extension starts on its first lookup, with an optional zeroed globals block,
// and stops when the module stops.

#include <atomic>
#include <cstdint>

#include "core/api/api_device_numbers.h"
#include "core/api/api_errors.h"
#include "core/api/api_module_state.h"
#include "core/device/device_modules.h"
#include "qor/extension.h"

constexpr uint32_t kExtModuleBit = kModuleExt;
constexpr uint32_t kExtStateBlock = kBlockExtensions;
constexpr int32_t kExtMaxRecords = 64;
// Device 24 reports the lookup entries' errors.
constexpr uint32_t kExtLookupDevice = kDeviceExtLookup;

using ExtStartFunction = qorExtStartFn;
using ExtStopFunction = qorExtStopFn;

// djb2 over the bytes taken unsigned, with 'A'-'Z' folded to lower case, 32-bit wrap-around.
constexpr uint32_t extNameHash(const char *name) {
    uint32_t hash = 5381;
    for (; *name != '\0'; ++name) {
        uint8_t c = static_cast<uint8_t>(*name);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<uint8_t>(c - 'A' + 'a');
        hash = hash * 33u + c;
    }
    return hash;
}

// One registered table. Written by the loader thread while the start-up registers; read and started by
// lookups under the API lock. The fields that extension members read from any thread (started, globals,
// the error slot) are atomic.
struct ExtensionRecord {
    uint32_t nameHash;
    std::atomic<uint8_t> started;
    std::atomic<uint8_t> startFailed;
    const char *name; // the registrant's text, not copied
    ExtStartFunction start;
    ExtStopFunction stop;
    void *table; // loader-heap copy
    void *flags; // loader-heap copy of the same size, or null; kept, never read
    int32_t tableSize;
    ExtensionErrorSlot errorSlot;
    std::atomic<void *> globals;
    int32_t globalsSize;
    void *library; // the extension library that registered the record; null for built-ins
    // A table registered under a second name keeps the index + 1 of its first name's record here (0: none).
    // The members of such an extension name themselves by the first name.
    int32_t firstNameRecord;
};

bool extRegistryLive();

// Appends a record. Returns its index, or -1 when nothing was registered: a full registry (silently), a
// negative size or globals size, a null table with a size, or a table copy the loader heap could not hold.
int32_t extRegistryAdd(const char *name, const void *table, int32_t size, const void *flags, ExtStartFunction start,
                       ExtStopFunction stop, int32_t globalsSize);
// The same table once more under a second name; the new record points back at `firstIndex`.
int32_t extRegistryAddSecondName(int32_t firstIndex, const char *secondName);

ExtensionRecord *extFindRecord(uint32_t hash);
uint8_t extIsInitialisedByHash(uint32_t hash);
// 0 success, 1 failure; errors on device 24.
int32_t extLookup(uint32_t hash, void *destination, int32_t length);

// Where an extension's members find their globals and their error slot. The record found by the hash;
// when that is a first name that has not been started but its second name has (or is being started), the
// second name's record, so that an application that looked up only the second name still gives the members
// their globals, its start included.
void *extGlobalsByHash(uint32_t hash);
// The error slot every name of one registration shares: its first name's.
ExtensionErrorSlot *extErrorSlotByHash(uint32_t hash);

// Module start and stop.
int32_t extRegisterBuiltIns();
void extTerminateAll();

// The debug-heap extension's block pointer, kept in the registry's state.
void **extDebugHeapBlock();

// The record registered last (for the extension-library loader), or -1.
int32_t extLastRecordIndex();

extern "C" {
int32_t qorExtGetFunctions(const char *name, void *destination, int32_t length); // 446
// 447 qorExtGetError and 448 qorExtGetErrorString are with the other devices' (core/api/api_errors.h).
int32_t qorExtGetFunctionsByHash(uint32_t hash, void *destination, int32_t length); // 449
}
