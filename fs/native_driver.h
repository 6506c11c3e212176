// The native driver: serves rom://, ram://, raw:// and the extra drives with the Win32 file functions,
// each path mapped below the drive's root.
#pragma once

#include <cstddef>

#include "fs/vfs_types.h"

// Writes the six fixed prefixes into slots 0-5 and fills the native operation table.
void vfsInitNativeDriver();

// The package's installed folder and the app's local folder as 8-bit paths (buffer of `size` bytes).
// False, with the buffer unchanged, when the folder is not known or its path does not fit.
bool nativeInstalledFolderPath(char *buffer, size_t size);
bool nativeLocalFolderPath(char *buffer, size_t size);

// Creates a native directory (the start-up's creation of a missing ram:// root); true on success.
bool nativeCreateDirectory(const char *nativePath);
bool nativeDirectoryExists(const char *nativePath);

// Access and disposition for a mode value.
uint32_t nativeFileAccessForMode(int32_t mode);
uint32_t nativeFileDispositionForMode(int32_t mode);

// Free bytes available to the caller on the volume of a native directory ("" is the working directory).
int64_t nativeFreeSpace(const char *nativePath);
