// The configuration store's indexes: open-addressed tables with linear probing over the entries array and
// the value pool, grown by doubling so that every store and lookup examines a few slots whatever the size.
#include "core/config/config_index.h"

#include <atomic>
#include <bit>

#include "core/config/config_seams.h"
#include "core/config/config_store.h"
#include "core/config/config_store_testing.h"
#include "core/text/str_util.h"

namespace {

// A table starts with this many slots, doubles, and holds at most half as many elements as slots.
constexpr int64_t kIndexFirstSlots = 16;
constexpr int64_t kIndexMostSlots = int64_t{1} << 30;

// Slots, entries and pool strings examined (config_store_testing.h). The store is used with the API lock
// held; the counter is atomic only so that a reading test thread races with nothing.
std::atomic<uint64_t> gProbes{0};

void countProbes(uint64_t n) { gProbes.store(gProbes.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }

// Slots for count elements, or 0 when that many cannot be indexed.
int64_t slotsFor(int64_t count) {
    int64_t slots = kIndexFirstSlots;
    while (slots < 2 * count) {
        slots *= 2;
        if (slots > kIndexMostSlots)
            return 0;
    }
    return slots;
}

// Where a hash's probe sequence starts: the top bits of a Fibonacci product, so that hashes that differ
// only in their low bits (djb2 of names that differ in their last letter) land far apart.
uint32_t homeSlot(uint32_t hash, int32_t capacity) {
    int shift = 32 - std::countr_zero(static_cast<uint32_t>(capacity));
    return (hash * 0x9E3779B1u) >> shift;
}

// A zeroed table, or null.
ConfigIndexSlot *allocateTable(int64_t slots) {
    size_t bytes = static_cast<size_t>(slots) * sizeof(ConfigIndexSlot);
    void *block = configOsRealloc(nullptr, bytes);
    if (block != nullptr)
        memZero(block, bytes);
    return static_cast<ConfigIndexSlot *>(block);
}

// Puts an element into the first empty slot of its sequence (the table is at most half full); returns the
// slots examined.
uint64_t place(ConfigIndexSlot *table, int32_t capacity, uint32_t hash, int32_t placePlusOne) {
    uint32_t mask = static_cast<uint32_t>(capacity) - 1;
    uint64_t probes = 1;
    uint32_t i = homeSlot(hash, capacity);
    while (table[i].placePlusOne != 0) {
        i = (i + 1) & mask;
        ++probes;
    }
    table[i] = ConfigIndexSlot{hash, placePlusOne};
    return probes;
}

// Whether the pool string at offset is value (length bytes). An equal string ends with its NUL inside the
// pool, so nothing past the pool is compared.
bool poolStringIs(const ConfigStore *store, int32_t offset, const char *value, size_t length) {
    if (static_cast<int64_t>(offset) + static_cast<int64_t>(length) >= store->poolLength)
        return false;
    const char *candidate = store->pool + offset;
    return candidate[length] == '\0' && memCompare(candidate, value, length) == 0;
}

} // namespace

uint64_t configStoreProbeCount() { return gProbes.load(std::memory_order_relaxed); }

uint32_t configValueHash(const char *value, size_t length) {
    uint32_t hash = 2166136261u;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(value);
    for (size_t i = 0; i < length; ++i) {
        hash ^= p[i];
        hash *= 16777619u;
    }
    return hash;
}

int32_t configIndexFindEntry(const ConfigStore *store, uint32_t hash) {
    uint64_t probes = 0;
    int32_t found = -1;
    if (store->entryIndex != nullptr) {
        uint32_t mask = static_cast<uint32_t>(store->entryIndexCapacity) - 1;
        for (uint32_t i = homeSlot(hash, store->entryIndexCapacity);; i = (i + 1) & mask) {
            ++probes;
            const ConfigIndexSlot &slot = store->entryIndex[i];
            if (slot.placePlusOne == 0)
                break;
            if (slot.hash == hash) {
                found = slot.placePlusOne - 1;
                break;
            }
        }
    } else {
        for (int32_t i = 0; i < store->entryCount; ++i) {
            ++probes;
            if (store->entries[i].hash == hash) {
                found = i;
                break;
            }
        }
    }
    countProbes(probes);
    return found;
}

void configIndexReserveEntry(ConfigStore *store) {
    int64_t needed = static_cast<int64_t>(store->entryCount) + 1;
    if (store->entryIndex != nullptr && 2 * needed <= store->entryIndexCapacity)
        return;
    // The entries array holds everything the index does, so the old table goes first: the growth then
    // never needs both tables at once.
    configOsFree(store->entryIndex);
    store->entryIndex = nullptr;
    store->entryIndexCapacity = 0;
    int64_t slots = slotsFor(needed);
    ConfigIndexSlot *table = slots > 0 ? allocateTable(slots) : nullptr;
    if (table == nullptr)
        return;
    int32_t capacity = static_cast<int32_t>(slots);
    uint64_t probes = 0;
    for (int32_t i = 0; i < store->entryCount; ++i)
        probes += place(table, capacity, store->entries[i].hash, i + 1);
    countProbes(probes);
    store->entryIndex = table;
    store->entryIndexCapacity = capacity;
}

void configIndexAddEntry(ConfigStore *store, int32_t entry) {
    if (store->entryIndex == nullptr)
        return;
    countProbes(place(store->entryIndex, store->entryIndexCapacity, store->entries[entry].hash, entry + 1));
}

int32_t configIndexFindString(const ConfigStore *store, const char *value, size_t length, uint32_t valueHash) {
    uint64_t probes = 0;
    int32_t found = -1;
    if (store->poolIndex != nullptr) {
        uint32_t mask = static_cast<uint32_t>(store->poolIndexCapacity) - 1;
        for (uint32_t i = homeSlot(valueHash, store->poolIndexCapacity);; i = (i + 1) & mask) {
            ++probes;
            const ConfigIndexSlot &slot = store->poolIndex[i];
            if (slot.placePlusOne == 0)
                break;
            if (slot.hash == valueHash && poolStringIs(store, slot.placePlusOne - 1, value, length)) {
                found = slot.placePlusOne - 1;
                break;
            }
        }
    } else {
        for (int32_t offset = 0; offset < store->poolLength;) {
            ++probes;
            size_t candidateLength = strLength(store->pool + offset);
            if (candidateLength == length && memCompare(store->pool + offset, value, length) == 0) {
                found = offset;
                break;
            }
            offset += static_cast<int32_t>(candidateLength) + 1;
        }
    }
    countProbes(probes);
    return found;
}

void configIndexReserveString(ConfigStore *store) {
    int64_t needed = static_cast<int64_t>(store->poolStringCount) + 1;
    if (store->poolIndex != nullptr && 2 * needed <= store->poolIndexCapacity)
        return;
    ConfigIndexSlot *old = store->poolIndex;
    int32_t oldCapacity = store->poolIndexCapacity;
    store->poolIndex = nullptr;
    store->poolIndexCapacity = 0;
    int64_t slots = slotsFor(needed);
    ConfigIndexSlot *table = slots > 0 ? allocateTable(slots) : nullptr;
    if (table == nullptr) {
        configOsFree(old);
        return;
    }
    int32_t capacity = static_cast<int32_t>(slots);
    uint64_t probes = 0;
    if (old != nullptr) {
        // The old slots carry the hashes: moving them reads no pool string.
        for (int32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].placePlusOne != 0)
                probes += place(table, capacity, old[i].hash, old[i].placePlusOne);
        }
        configOsFree(old);
    } else {
        // After a failed growth the index is built again from the pool's strings, one after the other.
        for (int32_t offset = 0; offset < store->poolLength;) {
            const char *text = store->pool + offset;
            size_t length = strLength(text);
            probes += place(table, capacity, configValueHash(text, length), offset + 1);
            offset += static_cast<int32_t>(length) + 1;
        }
    }
    countProbes(probes);
    store->poolIndex = table;
    store->poolIndexCapacity = capacity;
}

void configIndexAddString(ConfigStore *store, int32_t offset, uint32_t valueHash) {
    if (store->poolIndex == nullptr)
        return;
    countProbes(place(store->poolIndex, store->poolIndexCapacity, valueHash, offset + 1));
}

void configIndexFree(ConfigStore *store) {
    configOsFree(store->entryIndex);
    configOsFree(store->poolIndex);
    store->entryIndex = nullptr;
    store->entryIndexCapacity = 0;
    store->poolIndex = nullptr;
    store->poolIndexCapacity = 0;
}
