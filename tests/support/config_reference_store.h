// A plain model of the configuration store for tests and fuzz targets: the same entries of hash and pool
// offset, the same pool with one string for equal values and the same growth rule, but found by walking
// the arrays from the start every time. A store fed the same calls must end up byte for byte the same.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/config/config_store.h"

class ReferenceConfigStore {
public:
    void store(uint32_t hash, const char *value, bool overwrite) {
        for (ConfigEntry &entry : entries_) {
            if (entry.hash == hash) {
                if (overwrite)
                    entry.poolOffset = poolAdd(value);
                return;
            }
        }
        grow(entryCapacity_, static_cast<int64_t>(entries_.size()) + 1);
        int32_t offset = poolAdd(value);
        entries_.push_back(ConfigEntry{hash, offset});
    }

    // The pool offset of the setting's value, or -1.
    int32_t offsetOf(uint32_t hash) const {
        for (const ConfigEntry &entry : entries_) {
            if (entry.hash == hash)
                return entry.poolOffset;
        }
        return -1;
    }

    // Empty when the store holds exactly what this model holds, else what differs first.
    std::string differenceFrom(const ConfigStore &store) const {
        if (store.entryCount != static_cast<int32_t>(entries_.size()))
            return "entry count " + std::to_string(store.entryCount) + ", expected " + std::to_string(entries_.size());
        if (store.entryCapacity != entryCapacity_)
            return "entry capacity " + std::to_string(store.entryCapacity) + ", expected " +
                   std::to_string(entryCapacity_);
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (store.entries[i].hash != entries_[i].hash || store.entries[i].poolOffset != entries_[i].poolOffset)
                return "entry " + std::to_string(i) + " is {" + std::to_string(store.entries[i].hash) + ", " +
                       std::to_string(store.entries[i].poolOffset) + "}, expected {" +
                       std::to_string(entries_[i].hash) + ", " + std::to_string(entries_[i].poolOffset) + "}";
        }
        if (store.poolLength != static_cast<int32_t>(pool_.size()))
            return "pool length " + std::to_string(store.poolLength) + ", expected " + std::to_string(pool_.size());
        if (store.poolCapacity != poolCapacity_)
            return "pool capacity " + std::to_string(store.poolCapacity) + ", expected " +
                   std::to_string(poolCapacity_);
        if (!pool_.empty() && std::memcmp(store.pool, pool_.data(), pool_.size()) != 0)
            return "pool bytes differ";
        return {};
    }

    size_t entryCount() const { return entries_.size(); }

private:
    // The growth rule: the need plus an eighth of the capacity (2 up to 15) plus one.
    static void grow(int32_t &capacity, int64_t needed) {
        if (needed <= capacity)
            return;
        capacity = static_cast<int32_t>(needed + (capacity > 15 ? capacity / 8 : 2) + 1);
    }

    // Walks the pool's strings in order (their offsets and lengths kept beside it) for an equal one.
    int32_t poolAdd(const char *value) {
        size_t length = std::strlen(value);
        for (const PoolString &candidate : strings_) {
            if (candidate.length == length && std::memcmp(pool_.data() + candidate.offset, value, length) == 0)
                return candidate.offset;
        }
        grow(poolCapacity_, static_cast<int64_t>(pool_.size() + length + 1));
        int32_t offset = static_cast<int32_t>(pool_.size());
        pool_.insert(pool_.end(), value, value + length + 1);
        strings_.push_back(PoolString{offset, length});
        return offset;
    }

    struct PoolString {
        int32_t offset;
        size_t length;
    };

    std::vector<ConfigEntry> entries_;
    int32_t entryCapacity_ = 0;
    std::vector<char> pool_;
    int32_t poolCapacity_ = 0;
    std::vector<PoolString> strings_;
};
