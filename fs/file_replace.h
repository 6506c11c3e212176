// Files the runtime writes whole (the application data store, the usage report's client id, a file brought up
// from rom:// to ram://): the new contents go to a temporary file beside the file and are flushed to the disk,
// and only then is the temporary file renamed over the old one, the folder's entry flushed as well. A crash or
// a failed write at any moment leaves the old file or the new one, never a torn or empty file.
#pragma once

#include <cstdint>

#include "fs/vfs_types.h"

// Added to a file's name to name its temporary file.
inline constexpr const char *kReplacementSuffix = ".qortmp";

class FileReplacement {
public:
    // Resolves the path for writing as an open with "w" does (an unprefixed path on ram://) and creates the
    // temporary file beside it; ok() tells whether that worked. Only native drives can replace a file in one
    // step. Errors go to the calling thread's file error slot.
    explicit FileReplacement(const char *path);
    // Unless committed, closes and deletes the temporary file: the old file stays as it was.
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    bool ok() const { return !failed_; }
    // Adds bytes to the new contents; false, and the replacement has failed, when not all of them were written.
    bool write(const void *data, int64_t size);
    // Flushes and closes the temporary file and renames it over the file; true when the file now holds the
    // new contents. On failure the old file is untouched and the temporary file is gone.
    bool commit();

private:
    void abandon();

    DriveRecord *drive_ = nullptr;
    intptr_t handle_ = 0; // the driver's handle of the open temporary file
    bool failed_ = true;
    bool committed_ = false;
    char target_[kPathBufferSize] = {};
    char temp_[kPathBufferSize] = {};
};

// The whole new contents of a file in one call: 0 when the file holds them, 1 when it still holds the old ones.
int32_t vfsReplaceFile(const char *path, const void *data, int32_t size);
