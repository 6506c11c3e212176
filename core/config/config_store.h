// The configuration store: settings keyed by the hash of section and key, values in one pool of
// NUL-terminated strings shared by every setting of equal value, with an index beside each array.
#pragma once

#include <cstddef>
#include <cstdint>

struct ConfigEntry {
    uint32_t hash;
    int32_t poolOffset;
};

// A slot of the store's indexes: a hash and, plus one, where its element is (0: the slot is empty). In the
// entry index the hash is the setting's and the place its entry; in the pool index the hash is the value's
// and the place the pool offset of its string.
struct ConfigIndexSlot {
    uint32_t hash;
    int32_t placePlusOne;
};

// Size of the device texts the store keeps for the text being parsed.
inline constexpr int32_t kConfigDeviceTextSize = 32;

// Written by the loader thread while it starts the module and parses the texts, and by the test extension;
// read by runtime code and the entries. All of that runs with the API lock held.
struct ConfigStore {
    ConfigEntry *entries;
    int32_t entryCapacity;
    int32_t entryCount;

    char *pool;
    int32_t poolLength; // bytes used, NULs included
    int32_t poolCapacity;

    uint32_t sectionHash; // 0: no valid section line yet in the current text
    bool condition;       // whether key lines currently apply

    char osName[kConfigDeviceTextSize];
    char deviceClass[kConfigDeviceTextSize];
    int32_t deviceId;

    // The indexes beside the arrays (config_index.h): null with capacity 0 while an index is missing, and
    // then the array is searched.
    ConfigIndexSlot *entryIndex;
    int32_t entryIndexCapacity; // slots, a power of two
    ConfigIndexSlot *poolIndex;
    int32_t poolIndexCapacity; // slots, a power of two
    int32_t poolStringCount;   // strings in the pool
};

// Name hash: djb2 (5381, h * 33 + byte, 32-bit wrap-around) with A-Z folded to a-z. Continuing a hash over
// the key after the section gives the setting's hash.
inline constexpr uint32_t kConfigHashStart = 5381;
uint32_t configHashContinue(uint32_t hash, const char *text);
uint32_t configHashContinueN(uint32_t hash, const char *text, size_t length);
inline uint32_t configNameHash(const char *text) { return configHashContinue(kConfigHashStart, text); }
uint32_t configSettingHash(const char *section, const char *key);

// Module operations: the start creates an empty store (nothing is ever found when it cannot be allocated)
// and returns 0; the stop frees it.
int32_t configModuleStart();
void configModuleStop();

// The running module's store, or null.
ConfigStore *configStore();

// Store operations on a given store (all of them do nothing on a null store).
ConfigStore *configStoreCreate();
void configStoreDestroy(ConfigStore *store);
// Offset of an equal string already in the pool, else of the string appended; -1 when the pool cannot grow.
int32_t configPoolAdd(ConfigStore *store, const char *value);
// Sets the value of the setting with the hash: an existing one is replaced only with overwrite set.
void configStoreValue(ConfigStore *store, const char *key, uint32_t hash, const char *value, bool overwrite);
// The value of the setting with the hash, or null. Valid until the store changes.
const char *configStoreFind(const ConfigStore *store, uint32_t hash);

// The setting with the hash read as an integer the way the platform entries read it: its first 127
// characters through configParseInt. False when it is missing or does not parse.
bool configStoreReadInt(const ConfigStore *store, uint32_t hash, int32_t *out);

// configStoreValue on the module's store, with the hash of section and key. Null texts store nothing.
void configSetValue(const char *section, const char *key, const char *value, bool overwrite);
