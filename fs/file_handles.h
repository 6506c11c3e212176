// Open files of the file device: the pool behind handles 1000-1031, the reserved record for the runtime's
// own opens, mode texts, the same-file guard, the shared 512-byte cache and text-mode reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/vfs_types.h"

struct ParsedFileMode {
    int32_t mode;
    bool binary;
    bool skipUser;
};

// Parses a mode text ("r", "w+", "rb", "rt+", "rU", ...); false, with file error 1000, when it is not one.
bool vfsParseMode(const char *text, ParsedFileMode *out);
// Binary-mode text handed to drivers for a mode value ("rb", "wb", ...).
const char *vfsBinaryModeText(int32_t mode);

// Opens a file as qorFileOpen does; the handle, or 0 on failure.
int32_t vfsOpenFile(const char *path, const char *modeText);
OpenFileRecord *vfsRecordFromHandle(int32_t handle);
int32_t vfsHandleOf(const OpenFileRecord *record);
// Takes a record (the reserved one inside an internal section) set up as free-standing; null when none.
OpenFileRecord *vfsTakeRecord();
void vfsFreeRecord(OpenFileRecord *record);
void vfsCloseRecord(OpenFileRecord *record);
int32_t vfsCloseHandle(int32_t handle);
int64_t vfsGetOpenFileSize(int32_t handle);

// The cached transfers; they return the byte count moved.
int64_t vfsCachedRead(OpenFileRecord *record, void *buffer, int64_t n);
int64_t vfsCachedWrite(OpenFileRecord *record, const void *buffer, int64_t n);
int64_t vfsReadHandle(int32_t handle, void *buffer, int64_t n);
int64_t vfsWriteHandle(int32_t handle, const void *buffer, int64_t n);
// Gives the cache's written bytes to their driver and leaves the cache empty.
void vfsCacheWriteBack();
// Writes back the cache and flushes every written open file (before path-level operations).
void vfsFlushAll();
// Closes every open file served by the drive (unmounting).
void vfsCloseFilesOnDrive(DriveRecord *drive);
// File module stop: user file systems removed, open files closed, listings freed, state released.
void vfsTerminate();

extern "C" {
int32_t qorFileClose(int32_t handle);
int32_t qorFileEOF(int32_t handle);
int32_t qorFileFlush(int32_t handle);
int32_t qorFileGetChar(int32_t handle);
int32_t qorFileGetSize(int32_t handle);
int32_t qorFileOpen(const char *path, const char *mode);
int32_t qorFilePutChar(int32_t ch, int32_t handle);
int32_t qorFileRead(void *buffer, int32_t elementSize, int32_t count, int32_t handle);
char *qorFileReadString(char *buffer, int32_t size, int32_t handle);
int32_t qorFileSeek(int32_t handle, int32_t offset, int32_t origin);
int32_t qorFileUnsupported();
int32_t qorFileTell(int32_t handle);
int32_t qorFileWrite(const void *buffer, int32_t elementSize, int32_t count, int32_t handle);
}
