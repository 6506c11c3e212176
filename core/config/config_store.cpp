// The configuration store and the Config module: entries of setting hash and pool offset, the value pool
// with one string for equal values, their growth, and the indexes that find both without a scan.
#include "core/config/config_store.h"

#include "core/api/api_module_ops.h"

#include "core/memory/memory_seams.h"
#include "core/threads/thread_seams.h"

#include <limits>
#include <new>

#include "core/config/config_index.h"
#include "core/config/config_seams.h"
#include "core/config/config_settings.h"
#include "core/text/str_util.h"

namespace {

// State block of the configuration module.
struct ConfigModuleState {
    ConfigStore *store;
};
ConfigModuleState gConfigState; // loader thread, API lock held

// Capacity for at least needed places: the need plus a margin of an eighth of the current capacity
// (2 while the capacity is at most 15) plus one. -1 when that does not fit an int32.
int64_t grownCapacity(int64_t needed, int64_t capacity) {
    int64_t margin = capacity > 15 ? capacity / 8 : 2;
    int64_t grown = needed + margin + 1;
    return grown > std::numeric_limits<int32_t>::max() ? -1 : grown;
}

// Makes room for needed places of elementSize bytes; false (array unchanged) when it cannot.
template <typename T> bool reserve(T *&array, int32_t &capacity, int64_t needed) {
    if (needed <= capacity)
        return true;
    int64_t grown = grownCapacity(needed, capacity);
    if (grown < 0)
        return false;
    void *moved = configOsRealloc(array, static_cast<size_t>(grown) * sizeof(T));
    if (moved == nullptr)
        return false;
    array = static_cast<T *>(moved);
    capacity = static_cast<int32_t>(grown);
    return true;
}

} // namespace

namespace {
uint32_t hashStep(uint32_t hash, unsigned char byte) {
    uint32_t c = byte;
    if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    return hash * 33 + c;
}
} // namespace

uint32_t configHashContinue(uint32_t hash, const char *text) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
        hash = hashStep(hash, *p);
    }
    return hash;
}

uint32_t configHashContinueN(uint32_t hash, const char *text, size_t length) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < length; ++i)
        hash = hashStep(hash, p[i]);
    return hash;
}

uint32_t configSettingHash(const char *section, const char *key) {
    return configHashContinue(configNameHash(section), key);
}

ConfigStore *configStoreCreate() {
    void *block = configHeapAlloc(sizeof(ConfigStore));
    if (block == nullptr)
        return nullptr;
    memZero(block, sizeof(ConfigStore));
    ConfigStore *store = new (block) ConfigStore{};
    store->condition = true;
    return store;
}

void configStoreDestroy(ConfigStore *store) {
    if (store == nullptr)
        return;
    configIndexFree(store);
    configOsFree(store->entries);
    configOsFree(store->pool);
    store->~ConfigStore();
    configHeapFree(store);
}

int32_t configPoolAdd(ConfigStore *store, const char *value) {
    if (store == nullptr)
        return -1;
    size_t length = strLength(value);
    uint32_t valueHash = configValueHash(value, length);
    int32_t found = configIndexFindString(store, value, length, valueHash);
    if (found >= 0)
        return found;
    int64_t needed = static_cast<int64_t>(store->poolLength) + static_cast<int64_t>(length) + 1;
    if (!reserve(store->pool, store->poolCapacity, needed))
        return -1;
    configIndexReserveString(store);
    int32_t offset = store->poolLength;
    memCopy(store->pool + offset, value, length + 1);
    store->poolLength = static_cast<int32_t>(needed);
    ++store->poolStringCount;
    configIndexAddString(store, offset, valueHash);
    return offset;
}

void configStoreValue(ConfigStore *store, const char *key, uint32_t hash, const char *value, bool overwrite) {
    (void)key; // the hash alone identifies the setting
    if (store == nullptr || value == nullptr)
        return;
    int32_t existing = configIndexFindEntry(store, hash);
    if (existing >= 0) {
        if (overwrite) {
            int32_t offset = configPoolAdd(store, value);
            if (offset >= 0)
                store->entries[existing].poolOffset = offset;
        }
        return;
    }
    if (!reserve(store->entries, store->entryCapacity, static_cast<int64_t>(store->entryCount) + 1))
        return;
    int32_t offset = configPoolAdd(store, value);
    if (offset < 0)
        return;
    configIndexReserveEntry(store);
    int32_t entry = store->entryCount;
    store->entries[entry] = ConfigEntry{hash, offset};
    ++store->entryCount;
    configIndexAddEntry(store, entry);
}

const char *configStoreFind(const ConfigStore *store, uint32_t hash) {
    if (store == nullptr)
        return nullptr;
    int32_t entry = configIndexFindEntry(store, hash);
    return entry >= 0 ? store->pool + store->entries[entry].poolOffset : nullptr;
}

namespace {
bool threadsDisabled() { return configRead(qor::setting::DisableThreads); }
int32_t threadStackSize() { return configRead(qor::setting::SysStackSize); }
// The settings as the thread module reads them.
const seam::SettingServices kThreadSettings{threadsDisabled, threadStackSize};
// The settings as the memory device reads them: one section each time.
bool readSectionInt(const char *section, const char *key, int32_t *out) { return configGetInt(section, key, out) == 0; }
bool readSectionString(const char *section, const char *key, char *out) {
    return configGetString(section, key, out) == 0;
}
const qor::MemorySettingReaders kMemorySettings{readSectionInt, readSectionString};
const qor::MemorySettingNames kMemoryNames{qor::setting::MemNoMsgOnFail.section, qor::setting::kFallbackSection,
                                           qor::setting::MemNoMsgOnFail.key,     qor::setting::MemSize.key,
                                           qor::setting::MemSizeN.pattern,       qor::setting::MemFlagsN.pattern};
} // namespace

int32_t configModuleStart() {
    configStateClaim(&gConfigState, sizeof(gConfigState));
    if (gConfigState.store == nullptr)
        gConfigState.store = configStoreCreate();
    seam::setSettingServices(&kThreadSettings);
    qor::memorySetSettingReaders(&kMemorySettings);
    qor::memorySetSettingNames(&kMemoryNames);
    return 0;
}

void configModuleStop() {
    seam::setSettingServices(nullptr);
    qor::memorySetSettingReaders(nullptr);
    configStoreDestroy(gConfigState.store);
    gConfigState.store = nullptr;
    configStateRelease(&gConfigState, sizeof(gConfigState));
}

ConfigStore *configStore() { return gConfigState.store; }

void configSetValue(const char *section, const char *key, const char *value, bool overwrite) {
    if (section == nullptr || key == nullptr || value == nullptr)
        return;
    configStoreValue(gConfigState.store, key, configSettingHash(section, key), value, overwrite);
}

// The Config module's row.
extern const DeviceModuleOps kConfigModule{configModuleStart, configModuleStop};
