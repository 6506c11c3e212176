#pragma once
// Helpers shared by the file and find stand-ins.

#include <sys/stat.h>

#include <string>

#include "platform/win32/win32_types.h"

namespace qor::win32 {

// 100-nanosecond ticks since 1601 for a POSIX time; times before 1601 give 0.
FILETIME fileTimeFromPosix(int64_t seconds, int64_t nanoseconds) noexcept;

struct FileFacts {
    DWORD attributes;
    FILETIME creation;
    FILETIME lastAccess;
    FILETIME lastWrite;
    uint64_t size; // 0 for directories

    // Fills the fields that WIN32_FILE_ATTRIBUTE_DATA and WIN32_FIND_DATAW share.
    template <class Data> void copyTo(Data &data) const {
        data.dwFileAttributes = attributes;
        data.ftCreationTime = creation;
        data.ftLastAccessTime = lastAccess;
        data.ftLastWriteTime = lastWrite;
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size);
    }
};

// The Win32 view of a file: the directory and read-only attributes (FILE_ATTRIBUTE_NORMAL when neither),
// the birth time where the file system records one (else the last write), access and write times.
// statx on dirFd/name (AT_FDCWD for a path); errno on failure.
bool fileFactsAt(int dirFd, const char *name, bool followLinks, FileFacts &out, int &error) noexcept;

// Converts a Win32 path to its native form and applies the case-insensitive lookup; sets the last error
// and returns false when the path cannot be converted.
bool resolveWidePath(LPCWSTR path, std::string &native);

// The last error for ENOENT on a path: ERROR_FILE_NOT_FOUND when its directory exists, else
// ERROR_PATH_NOT_FOUND (as the platform tells a missing file from a missing folder).
DWORD notFoundError(const std::string &path) noexcept;

// Sets the last error for a failed system call on path: ENOENT through notFoundError, the rest through the
// errno table.
void setLastErrorForPath(int errnoValue, const std::string &path) noexcept;

} // namespace qor::win32
