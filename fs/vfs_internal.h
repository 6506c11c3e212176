// The file module's state block and the pools and cache it holds, for the file system's own files
// (vfs_types.h holds the records the rest of the runtime sees). Everything here is touched under the API lock.
#pragma once

#include <cstdint>

#include "fs/vfs_types.h"

inline constexpr int kFileCacheSize = 512;

struct FileCache {
    uint8_t buffer[kFileCacheSize];
    OpenFileRecord *owner;
    int32_t cursor;
    int32_t valid;
    int32_t loaded;
    uint8_t dirty;
};

struct FileListing {
    char *names;
    char *cursor;
};
inline constexpr int kListingPoolSize = 4;

// Native files: 32 application handles plus the reserved record can all be open at once.
inline constexpr int kNativeFilePoolSize = 33;
struct NativeFileRecord {
    void *handle;
};

inline constexpr int kMemoryFilePoolSize = 33;
struct MemoryFileRecord {
    uint8_t *data;
    int32_t size;
    int32_t position;
};

// A small fixed pool: in-use bytes, records and the rotating start index.
template <typename Record, int N> struct RotatingPool {
    uint8_t inUse[N];
    Record records[N];
    int32_t start;

    // Scans from start + i modulo N; the start advances by one per take, whichever slot was taken.
    int take() {
        for (int i = 0; i < N; ++i) {
            int slot = static_cast<int>((static_cast<uint32_t>(start) + static_cast<uint32_t>(i)) % N);
            if (!inUse[slot]) {
                inUse[slot] = 1;
                start = static_cast<int32_t>((static_cast<uint32_t>(start) + 1u) % N);
                return slot;
            }
        }
        return -1;
    }
    void release(int slot) {
        inUse[slot] = 0;
        records[slot] = Record{};
    }
    int indexOf(const Record *r) const {
        if (r < records || r >= records + N)
            return -1;
        return static_cast<int>(r - records);
    }
};

struct FileModuleState {
    char dataPrefix[kPathBufferSize];
    OpenFileRecord reserved;
    DriveRecord drives[kDriveCount];
    FileDriverOps nativeOps;
    FileDriverOps userOps;
    FileDriverOps memoryOps;
    FileDriverOps knownFoldersOps;
    FileCache cache;
    RotatingPool<OpenFileRecord, kOpenFilePoolSize> files;
    RotatingPool<FileListing, kListingPoolSize> listings;
    RotatingPool<NativeFileRecord, kNativeFilePoolSize> nativeFiles;
    RotatingPool<MemoryFileRecord, kMemoryFilePoolSize> memoryFiles;
};

// The file module's state block (guarded by the API lock).
FileModuleState &vfsState();
