// The configuration store's two indexes, kept beside its arrays: the setting hash to the entry that holds
// it, and each pool string to its offset. Both are open-addressed tables of a power-of-two size, at most
// half full, in the same system memory as the arrays. The arrays stay the store's contents; an index only
// finds things in them. When an index cannot grow it is dropped and the arrays are searched instead (slower,
// nothing lost) until a later growth succeeds.
#pragma once

#include <cstddef>
#include <cstdint>

struct ConfigStore;

// Hash of a value's bytes for the pool index (FNV-1a).
uint32_t configValueHash(const char *value, size_t length);

// The index of the entry with the setting hash, or -1.
int32_t configIndexFindEntry(const ConfigStore *store, uint32_t hash);
// Makes room in the entry index for one more entry; drops the index when it cannot grow.
void configIndexReserveEntry(ConfigStore *store);
// Indexes entry `entry`, already in the entries array.
void configIndexAddEntry(ConfigStore *store, int32_t entry);

// The offset of the pool string equal to value (length bytes, valueHash its configValueHash), or -1.
int32_t configIndexFindString(const ConfigStore *store, const char *value, size_t length, uint32_t valueHash);
// Makes room in the pool index for one more string; drops the index when it cannot grow.
void configIndexReserveString(ConfigStore *store);
// Indexes the pool string at offset, already in the pool.
void configIndexAddString(ConfigStore *store, int32_t offset, uint32_t valueHash);

// Frees both indexes.
void configIndexFree(ConfigStore *store);
