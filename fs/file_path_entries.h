// File entries that work on paths rather than open files.
#pragma once

#include <cstdint>

#include "qor/file_properties.h"

extern "C" {
uint8_t qorFileCheckExists(const char *path);
int32_t qorFileDelete(const char *path);
int32_t qorFileDeleteDirectory(const char *path);
int32_t qorFileMakeDirectory(const char *path);
int32_t qorFileRename(const char *source, const char *destination);
int32_t qorFileTruncate(const char *path, int32_t length);
int64_t qorFileGetFileInt(const char *path, int32_t property);
char *qorFileGetFileString(const char *path, int32_t property, char *output, int32_t size);
int64_t qorFileGetModifiedTime(const char *path);
// Unlike its neighbours this takes no path: the number picks a row of fs/file_property_list.h,
// where the space properties stop at INT32_MAX, so a larger volume reads as 2147483647.
int32_t qorFileGetInt(int32_t property);
}
