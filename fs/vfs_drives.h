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
// Checks and normalises the path, then resolves it.
DriveRecord *vfsResolvePath(const char *path, uint32_t flags, uint32_t errorDevice);
// Resolves a path that vfsCheckPath has already checked and normalised: the entries resolve the very text
// they hand to the driver.
DriveRecord *vfsResolveNormalisedPath(const char *normalised, uint32_t flags, uint32_t errorDevice);
// The drive-relative text of a normalised path that a native drive serves (the text after its prefix, or
// the whole text of an unprefixed path; for raw:// the native path itself); null when the drive does not
// serve the path. The native driver's operations are handed this text.
const char *vfsDriveRelativePath(const DriveRecord *drive, const char *normalised);
// Maps a normalised path that the drive serves into a native path of at most 255 characters.
int vfsDriverMapPath(DriveRecord *drive, const char *normalised, char *output);
// The native path of a drive-relative text: the root of the slot, the data-directory prefix (rom:// and
// ram://) and the text, with `\` between parts. Fails with error 11 and the output " <invalid path>" when
// the text would leave the root or the result does not fit the output; nothing is ever cut.
int vfsJoinNativePath(char *output, const char *relative, int slot, size_t outputSize, uint32_t errorDevice);
// Normalises any path as the entries do and maps it below the slot's root.
int vfsMapNativePath(char *output, const char *path, int slot, size_t outputSize, uint32_t errorDevice);
int vfsGetNativePath(char *output, const char *path, int32_t mode, size_t outputSize, uint32_t errorDevice);
const char *vfsGetDriveRootPath(int slot);

int vfsMountDrive(const DriveRecord *record, int slot);
void vfsMountNativeDrive(int slot, bool writable);
void vfsSetDriveRoot(const char *prefix, const char *root);
int vfsUnmountDrive(int slot);
int vfsMountExtraDrive(const char *root, const char *prefix);
void vfsUnmountExtraDrive(const char *prefix);
// Makes every directory along a normalised path (the parent of a checked path) on the drive.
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
