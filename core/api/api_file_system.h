// The file system as the rooms of the core reach it. The file module (fs/) hands its functions in when it starts
// and takes them back when it stops; while no file system is up, opens, reads and checks fail and the rest do
// nothing. The functions are the file entries of the platform table and the few drive operations the start-up and
// the loader need.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest native path, with its terminator, that the file system hands back.
inline constexpr int kFileSystemPathSize = 260;

struct CoreFileSystem {
    int32_t (*open)(const char *path, const char *mode);                                      // qorFileOpen
    int32_t (*openFromMemory)(void *data, int32_t size);                                      // qorFileOpenFromMemory
    int32_t (*close)(int32_t handle);                                                         // qorFileClose
    int32_t (*read)(void *buffer, int32_t elementSize, int32_t count, int32_t handle);        // qorFileRead
    int32_t (*write)(const void *buffer, int32_t elementSize, int32_t count, int32_t handle); // qorFileWrite
    int32_t (*getChar)(int32_t handle);                                                       // qorFileGetChar
    int32_t (*atEnd)(int32_t handle);                                                         // qorFileEOF
    uint8_t (*exists)(const char *path);                                                      // qorFileCheckExists
    int32_t (*remove)(const char *path);                                                      // qorFileDelete
    int64_t (*fileInt)(const char *path, int32_t property);                                   // qorFileGetFileInt
    void *(*listOpen)(const char *path);                                                      // qorFileListDirectory
    int32_t (*listNext)(void *listing, char *name, int32_t size);                             // qorFileListNext
    int32_t (*listClose)(void *listing);                                                      // qorFileListClose
    // Writes the whole new contents of a file so that a crash or a failed write leaves the old contents or the
    // new ones: 0 when the file holds the new contents, 1 when it still holds the old ones.
    int32_t (*replace)(const char *path, const void *data, int32_t size);
    // The native path of a path opened for reading (the drive resolution), 0 on success; errors go to the device.
    int32_t (*nativePathForReading)(char *out, const char *path, size_t size, uint32_t errorDevice);
    void (*setDataPrefix)(const char *directory);
    void (*removeUserFileSystems)();
};

void coreSetFileSystem(const CoreFileSystem *fileSystem);
// The installed file system, or one whose every call fails or does nothing (never null).
const CoreFileSystem &coreFileSystem();
