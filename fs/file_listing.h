// Directory listings: snapshots of sorted, de-duplicated names behind four listing handles.
#pragma once

#include <cstdint>

#include "fs/vfs_types.h"

// A name list under construction: NUL-terminated names, ending with an empty name.
struct NameList {
    char *block;
    int32_t used;
    int32_t capacity;
    uint8_t outOfMemory;
};

// Adds a name in byte order, skipping empty names and duplicates; false when the block could not grow.
bool nameListAdd(NameList *list, const char *name);
void nameListFree(NameList *list);

void vfsFreeAllListings();

extern "C" {
// Listing handles are pointer-sized: the application keeps them as opaque values.
void *qorFileListDirectory(const char *path);
int32_t qorFileListNext(void *listing, char *output, int32_t size);
int32_t qorFileListClose(void *listing);
}
