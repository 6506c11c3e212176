// The drive table of the virtual file system: path checks, resolution of a path to a drive, mapping to
// native paths and mounting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/vfs_types.h"

// Calls a driver operation: an unmounted drive records error 9 and gives the default, a missing operation
// gives the default, and an application's file system is called as application code.
int64_t vfsCallDriver(DriveRecord *drive, int slot, int64_t defaultResult, intptr_t a = 0, intptr_t b = 0,
                      intptr_t c = 0, intptr_t d = 0);

// True when the check failed. With a work buffer (260 bytes) the path is copied into it and, unless it is
// a "raw://" path, normalised.
bool vfsCheckPath(char *work, const char *path, uint32_t errorDevice);
void vfsNormalisePath(char *path);
int vfsFindDriveByPrefix(const char *path);
DriveRecord *vfsResolvePath(const char *path, uint32_t flags, uint32_t errorDevice);
int vfsDriverMapPath(DriveRecord *drive, const char *path, char *output);
int vfsMapNativePath(char *output, const char *path, int slot, size_t outputSize, uint32_t errorDevice);
int vfsGetNativePath(char *output, const char *path, int32_t mode, size_t outputSize, uint32_t errorDevice);
const char *vfsGetDriveRootPath(int slot);

int vfsMountDrive(const DriveRecord *record, int slot);
void vfsMountNativeDrive(int slot, bool writable);
void vfsSetDriveRoot(const char *prefix, const char *root);
int vfsUnmountDrive(int slot);
int vfsMountExtraDrive(const char *root, const char *prefix);
void vfsUnmountExtraDrive(const char *prefix);
int64_t vfsMakeDirectories(const char *path, DriveRecord *drive);
int vfsCopyUp(const char *path);
void vfsSetDataPrefix(const char *path);
void vfsSetUpExtraDrives();

// File module start and stop.
int32_t vfsModuleStart();
// The start-up's root drives: rom:// on the package's installed folder and ram:// on the local folder (each root at
// most 255 characters); 1 when a folder's path does not fit. The File module's start runs it.
int32_t vfsMountRoots();
void vfsModuleStop();
