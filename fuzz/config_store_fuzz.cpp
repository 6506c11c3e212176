// Fuzzes the configuration store and its indexes: bytes become a sequence of stores (with and without
// overwrite), lookups, bursts of new settings that make the indexes grow, and phases in which system
// allocations fail so that an index is dropped and built again. After the calls the store must agree with
// itself (each entry and each pool string found at its own place, no string twice), every call must have
// kept either the old value or the new one and left the other settings alone, and, while no allocation
// failed, the entries and the pool must be byte for byte those of a store that walks its arrays.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "core/config/config_index.h"
#include "core/config/config_store.h"
#include "core/memory/memory_loader_heap.h"
#include "core/memory/memory_system_alloc.h"
#include "fuzz/support/config_pool_check.h"
#include "tests/support/config_reference_store.h"

namespace {

constexpr int32_t kMostSettings = 600;

// Allocation failures: every period-th system allocation fails while period is not 0.
uint32_t gFailPeriod = 0;
uint32_t gAllocations = 0;
bool failSome(size_t) { return gFailPeriod != 0 && ++gAllocations % gFailPeriod == 0; }

class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// A setting from a byte: names hashed as the parser hashes them, or hashes that share their low bits.
uint32_t settingOf(uint8_t b) {
    if (b & 0x80)
        return (static_cast<uint32_t>(b & 0x3F) << 24) | 5;
    std::string key = "Key" + std::to_string(b & 0x3F);
    return configSettingHash((b & 0x40) ? "QOR" : "CORE", key.c_str());
}

// A value from a byte: prefixes of one text, so values are often prefixes of one another, and the empty
// value.
std::string valueOf(uint8_t b) {
    static const char kText[] = "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return std::string(kText + (b >> 6), (b & 0x3F) % (sizeof kText - 4));
}

[[noreturn]] void fail() { std::abort(); }

// The indexes agree with the arrays: each entry is found at its own place, each pool string at its own
// offset, no hash and no string is there twice.
void checkConsistent(const ConfigStore *store) {
    if (store->entryCount > store->entryCapacity || store->poolLength > store->poolCapacity)
        fail();
    std::set<uint32_t> hashes;
    for (int32_t i = 0; i < store->entryCount; ++i) {
        if (!hashes.insert(store->entries[i].hash).second || configIndexFindEntry(store, store->entries[i].hash) != i)
            fail();
        if (store->entries[i].poolOffset < 0 || store->entries[i].poolOffset >= store->poolLength)
            fail();
    }
    if (store->poolLength > 0 && store->pool[store->poolLength - 1] != '\0')
        fail();
    if (static_cast<int32_t>(checkPoolStrings(store)) != store->poolStringCount)
        fail();
    if (store->entryIndex != nullptr && 2 * store->entryCount > store->entryIndexCapacity)
        fail();
    if (store->poolIndex != nullptr && 2 * store->poolStringCount > store->poolIndexCapacity)
        fail();
}

// Every setting the calls left is there with its value, and nothing else.
void checkSettings(const ConfigStore *store, const std::map<uint32_t, std::string> &settings) {
    if (store->entryCount != static_cast<int32_t>(settings.size()))
        fail();
    for (const auto &[hash, value] : settings) {
        const char *found = configStoreFind(store, hash);
        if (found == nullptr || value != found)
            fail();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qor::loaderHeapCreate();
    ConfigStore *store = configStoreCreate();
    if (store == nullptr)
        return 0;
    ReferenceConfigStore reference;
    bool anyFailure = false;                  // the reference holds only while no allocation failed
    std::map<uint32_t, std::string> settings; // what the calls left, as seen after each one
    uint32_t burstKey = 0;
    qor::systemAllocSetFailureInjector(&failSome);
    gFailPeriod = 0;
    gAllocations = 0;

    // Stores one value and checks that the call kept the old value or took the new one.
    auto storeOne = [&](uint32_t hash, const std::string &value, bool overwrite) {
        auto old = settings.find(hash);
        configStoreValue(store, nullptr, hash, value.c_str(), overwrite);
        if (!anyFailure)
            reference.store(hash, value.c_str(), overwrite);
        const char *found = configStoreFind(store, hash);
        if (old != settings.end()) {
            if (found == nullptr)
                fail();
            if (old->second != found && !(overwrite && value == found))
                fail();
            old->second = found;
        } else if (found != nullptr) {
            if (value != found)
                fail();
            settings.emplace(hash, found);
        } else if (gFailPeriod == 0) {
            fail(); // only a failed allocation may lose a new setting
        }
    };

    Bytes bytes(data, size);
    for (int calls = 0; !bytes.done() && calls < 4096; ++calls) {
        uint8_t op = bytes.next();
        switch (op % 5) {
        case 0:
        case 1: {
            uint32_t hash = settingOf(bytes.next());
            storeOne(hash, valueOf(bytes.next()), op % 5 == 0);
            break;
        }
        case 2: {
            uint32_t hash = settingOf(bytes.next());
            const char *found = configStoreFind(store, hash);
            auto known = settings.find(hash);
            if ((found == nullptr) != (known == settings.end()) || (found != nullptr && known->second != found))
                fail();
            break;
        }
        case 3: {
            // A burst of new settings, each with a value of its own or one shared by every eighth, up to a
            // few thousand settings in all: enough for several growths of both indexes.
            int count = 1 + bytes.next() * 4;
            for (int i = 0; i < count && store->entryCount < kMostSettings; ++i, ++burstKey) {
                std::string key = "Burst" + std::to_string(burstKey);
                std::string value = (burstKey % 8 == 0) ? "shared" : "value " + std::to_string(burstKey * 7);
                storeOne(configSettingHash("BURST", key.c_str()), value, (op & 0x10) != 0);
            }
            break;
        }
        default: {
            uint8_t b = bytes.next();
            gFailPeriod = (b & 0x80) ? 1 + (b & 7) : 0;
            anyFailure = anyFailure || gFailPeriod != 0;
            break;
        }
        }
        if (store->entryCount < 64 || calls % 64 == 0)
            checkConsistent(store);
    }
    gFailPeriod = 0;
    qor::systemAllocSetFailureInjector(nullptr);
    qor::memoryClearOutOfMemoryFlag();

    checkConsistent(store);
    checkSettings(store, settings);
    if (!anyFailure && !reference.differenceFrom(*store).empty())
        fail();
    configStoreDestroy(store);
    return 0;
}
