// Application-supplied file systems mounted in slots 11-14; every operation runs as application code.
#pragma once

#include <cstdint>

#include "qor/user_file_system.h"

void vfsInitUserDriver();
// Clears every mounted user file system without calling its table (end of a run, module stop).
void vfsRemoveAllUserFileSystems();

extern "C" {
int32_t qorFileAddUserFileSystem(const qorUserFileSystemTable *table);
int32_t qorFileRemoveUserFileSystem(const qorUserFileSystemTable *table);
}
