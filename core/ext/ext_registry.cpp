#include "core/ext/ext_registry.h"
#include "core/ext/ext_registry_internal.h"
#include "core/ext/ext_registry_testing.h"

#include "core/api/api_module_ops.h"

#include "core/text/str_util.h"

#include "core/ext/ext_builtin.h"
#include "core/ext/ext_libraries.h"
#include "core/memory/memory_heaps.h"
#include "core/memory/memory_loader_heap.h"
#include "core/memory/memory_system_alloc.h"

namespace {

// Module state block 25. Registration runs on the loader thread during the start-up; lookups come from
// application threads under the API lock. The count is published after its record is filled, so a reader
// without the lock (an error recorded on an extension's device) never sees a half-written record.
ExtensionRegistry gRegistry;
// Whether the module's start had to create the loader heap (no loader around it, as in a module test): the
// stop then takes it down again, so that a start and a stop leave nothing behind.
bool gCreatedLoaderHeap = false;

void *copyToLoaderHeap(const void *source, int32_t size) {
    void *copy = qor::loaderHeapAlloc(size == 0 ? 1 : static_cast<size_t>(size));
    if (copy != nullptr && size > 0)
        memCopy(copy, source, static_cast<size_t>(size));
    return copy;
}

ExtensionRecord *recordAt(int32_t index) {
    if (index < 0 || index >= gRegistry.count.load(std::memory_order_acquire))
        return nullptr;
    return &gRegistry.records[index];
}

// The record the members of the extension behind `record` use: its first name's record, or the record
// itself when it is a first name.
ExtensionRecord *firstNameOf(ExtensionRecord *record) {
    if (record->firstNameRecord == 0)
        return record;
    ExtensionRecord *first = recordAt(record->firstNameRecord - 1);
    return first != nullptr ? first : record;
}

void freeGlobals(ExtensionRecord &record) {
    void *globals = record.globals.exchange(nullptr, std::memory_order_acq_rel);
    if (globals != nullptr)
        qor::qorFreeOS(globals);
}

void freeCopies(ExtensionRecord &record) {
    qor::loaderHeapFree(record.table);
    qor::loaderHeapFree(record.flags);
    record.table = nullptr;
    record.flags = nullptr;
}

ExtensionErrorSlot *errorSlotLookup(uint32_t hash) { return extErrorSlotByHash(hash); }

} // namespace

ExtensionRegistry &extRegistry() { return gRegistry; }

int32_t extRecordCountForTesting() { return gRegistry.count.load(); }

ExtensionRecord &extRecordForTesting(int32_t index) { return gRegistry.records[index]; }

bool extRegistryLive() { return moduleStateIsLive(kExtStateBlock); }

int32_t extRegistryAdd(const char *name, const void *table, int32_t size, const void *flags, ExtStartFunction start,
                       ExtStopFunction stop, int32_t globalsSize) {
    if (name == nullptr || !extRegistryLive())
        return -1;
    const uint32_t hash = extNameHash(name);
    const int32_t index = gRegistry.count.load(std::memory_order_relaxed);
    if (index >= kExtMaxRecords)
        return -1;
    // A negative size, or a table that is not there, would have the copy below write through a null block or
    // read from nowhere: the registration is refused instead.
    if (size < 0 || globalsSize < 0 || (table == nullptr && size > 0))
        return -1;
    ExtensionRecord &record = gRegistry.records[index];
    record.table = copyToLoaderHeap(table, size);
    record.flags = flags != nullptr ? copyToLoaderHeap(flags, size) : nullptr;
    if (record.table == nullptr || (flags != nullptr && record.flags == nullptr)) {
        freeCopies(record);
        return -1;
    }
    record.nameHash = hash;
    record.name = name;
    record.start = start;
    record.stop = stop;
    record.tableSize = size;
    record.globalsSize = globalsSize;
    record.started.store(0, std::memory_order_relaxed);
    record.startFailed.store(0, std::memory_order_relaxed);
    record.errorSlot.store(0, 0);
    record.globals.store(nullptr, std::memory_order_relaxed);
    record.library = nullptr;
    record.firstNameRecord = 0;
    gRegistry.count.store(index + 1, std::memory_order_release);
    return index;
}

int32_t extRegistryAddSecondName(int32_t firstIndex, const char *secondName) {
    ExtensionRecord *first = recordAt(firstIndex);
    if (first == nullptr)
        return -1;
    int32_t index = extRegistryAdd(secondName, first->table, first->tableSize, first->flags, first->start, first->stop,
                                   first->globalsSize);
    if (index >= 0)
        gRegistry.records[index].firstNameRecord = firstIndex + 1;
    return index;
}

ExtensionRecord *extFindRecord(uint32_t hash) {
    if (!extRegistryLive())
        return nullptr;
    const int32_t count = gRegistry.count.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i)
        if (gRegistry.records[i].nameHash == hash)
            return &gRegistry.records[i];
    return nullptr;
}

uint8_t extIsInitialisedByHash(uint32_t hash) {
    ExtensionRecord *record = extFindRecord(hash);
    return record != nullptr ? record->started.load(std::memory_order_acquire) : 0;
}

int32_t extLookup(uint32_t hash, void *destination, int32_t length) {
    if (length == 0 && destination != nullptr) {
        errorRecord(kExtLookupDevice, kErrorBadParameter, kSeverityNormal);
        return 1;
    }
    ExtensionRecord *record = extFindRecord(hash);
    if (record == nullptr) {
        errorRecord(kExtLookupDevice, kErrorNotFound, kSeverityNormal);
        return 1;
    }
    if (record->startFailed.load(std::memory_order_acquire) != 0)
        return 1;
    if (record->started.load(std::memory_order_acquire) == 0) {
        if (record->globalsSize != 0) {
            void *globals = qor::qorMallocOS(static_cast<size_t>(record->globalsSize), true);
            if (globals == nullptr) {
                record->startFailed.store(1, std::memory_order_release);
                return 1;
            }
            memZero(globals, static_cast<size_t>(record->globalsSize));
            record->globals.store(globals, std::memory_order_release);
        }
        if (record->start != nullptr && record->start() == 1) {
            freeGlobals(*record);
            record->startFailed.store(1, std::memory_order_release);
            return 1;
        }
        record->started.store(1, std::memory_order_release);
    }
    // A negative length is as much too large as one beyond the table: nothing is copied.
    if (length < 0 || length > record->tableSize) {
        errorRecord(kExtLookupDevice, kErrorBadParameter, kSeverityNormal);
        return 1;
    }
    if (destination != nullptr && length > 0)
        memCopy(destination, record->table, static_cast<size_t>(length));
    return 0;
}

void *extGlobalsByHash(uint32_t hash) {
    ExtensionRecord *record = extFindRecord(hash);
    if (record == nullptr || record->globalsSize == 0)
        return nullptr;
    if (record->started.load(std::memory_order_acquire) == 0 && record->firstNameRecord == 0) {
        // A first name not started: its second name's record, when only that one has been looked up. A record
        // has its globals from just before its start runs until it stops (or its start fails), so a second name
        // whose start is still running answers too: its start finds the block it was given.
        const int32_t count = gRegistry.count.load(std::memory_order_acquire);
        const int32_t self = static_cast<int32_t>(record - gRegistry.records);
        for (int32_t i = self + 1; i < count; ++i) {
            ExtensionRecord &other = gRegistry.records[i];
            if (other.firstNameRecord != self + 1)
                continue;
            if (void *globals = other.globals.load(std::memory_order_acquire); globals != nullptr)
                return globals;
        }
    }
    return record->globals.load(std::memory_order_acquire);
}

ExtensionErrorSlot *extErrorSlotByHash(uint32_t hash) {
    ExtensionRecord *record = extFindRecord(hash);
    return record != nullptr ? &firstNameOf(record)->errorSlot : nullptr;
}

int32_t extLastRecordIndex() { return gRegistry.count.load(std::memory_order_acquire) - 1; }

void **extDebugHeapBlock() { return &gRegistry.debugHeapBlock; }

int32_t extRegisterBuiltIns() {
    const bool heapExisted = qor::memoryState().loaderHeap != nullptr;
    if (qor::loaderHeapCreate() != 0)
        return 1;
    if (!heapExisted)
        gCreatedLoaderHeap = true;
    moduleStateClaim(kExtStateBlock, &gRegistry, sizeof gRegistry);
    errorSetExtensionSlotLookup(errorSlotLookup);
    if (gRegistry.count.load(std::memory_order_acquire) != 0)
        return 0;
    extRegisterBuiltInRows();
    return 0;
}

void extTerminateAll() {
    if (!extRegistryLive())
        return;
    const int32_t count = gRegistry.count.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        ExtensionRecord &record = gRegistry.records[i];
        if (record.started.load(std::memory_order_acquire) == 0 || record.stop == nullptr)
            continue;
        record.stop();
        if (record.library != nullptr)
            qorLibraryUnload(record.library);
        freeGlobals(record);
        freeCopies(record);
        memZero(static_cast<void *>(&record), sizeof record);
    }
    // Records left standing (never started, or without a stop) keep their libraries loaded, but their table
    // copies and globals go with the registry: the block is zeroed below, so nothing could free them later,
    // and nothing reads them once the count is 0.
    for (int32_t i = 0; i < count; ++i) {
        freeCopies(gRegistry.records[i]);
        freeGlobals(gRegistry.records[i]);
    }
    gRegistry.count.store(0, std::memory_order_release);
    qor::qorFreeOS(gRegistry.debugHeapBlock);
    gRegistry.debugHeapBlock = nullptr;
    errorSetExtensionSlotLookup(nullptr);
    moduleStateRelease(kExtStateBlock, &gRegistry, sizeof gRegistry);
    if (gCreatedLoaderHeap) {
        gCreatedLoaderHeap = false;
        qor::loaderHeapDestroy();
    }
}

extern "C" int32_t qorExtGetFunctions(const char *name, void *destination, int32_t length) {
    if (name == nullptr) {
        errorRecord(kExtLookupDevice, kErrorBadParameter, kSeverityNormal);
        return 1;
    }
    return extLookup(extNameHash(name), destination, length);
}

extern "C" int32_t qorExtGetFunctionsByHash(uint32_t hash, void *destination, int32_t length) {
    return extLookup(hash, destination, length);
}

// The Ext module's row: its start registers the built-in extensions, its stop ends every extension.
extern const DeviceModuleOps kExtModule{extRegisterBuiltIns, extTerminateAll};
