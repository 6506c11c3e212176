#pragma once
// Helpers shared by the file and find stand-ins.

#include <sys/stat.h>

#include <string>

#include "platform/win32/file_location.h"
#include "platform/win32/files.h"
#include "platform/win32/find.h"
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
// statx on dirFd/name (AT_FDCWD for a path; an empty name is dirFd itself); errno on failure.
bool fileFactsAt(int dirFd, const char *name, bool followLinks, FileFacts &out, int &error) noexcept;

// Converts a Win32 path to its native form and applies the case-insensitive lookup; sets the last error
// and returns false when the path cannot be converted.
bool resolveWidePath(LPCWSTR path, std::string &native);

// The bodies of the path calls, once for the plain entries (files.h, find.h) and the entries confined to a
// folder (files_beneath.h): each sets the last error and returns the entry's failure value. The entries
// check their arguments, make the location and hand it over.
bool createFileParametersValid(DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                               const CREATEFILE2_EXTENDED_PARAMETERS *extendedParameters) noexcept;
HANDLE createFileAt(const FileLocation &location, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition);
BOOL deleteFileAt(const FileLocation &location);
bool moveFlagsValid(DWORD flags) noexcept;
// newLastPart is the caller's spelling of the destination's last part, which the moved entry takes.
BOOL moveFileAt(const FileLocation &source, const FileLocation &destination, const std::string &newLastPart,
                DWORD flags);
bool createDirectoryParametersValid(const SECURITY_ATTRIBUTES *securityAttributes) noexcept;
BOOL createDirectoryAt(const FileLocation &location);
BOOL removeDirectoryAt(const FileLocation &location);
bool fileAttributesParametersValid(GET_FILEEX_INFO_LEVELS infoLevel, LPVOID fileInformation) noexcept;
BOOL fileAttributesAt(const FileLocation &location, WIN32_FILE_ATTRIBUTE_DATA &data);
BOOL diskFreeSpaceAt(const FileLocation &location, PULARGE_INTEGER freeBytesAvailableToCaller,
                     PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes);
// The facts of the file a location names, following a last link (beneath its folder when confined).
bool fileFactsOf(const FileLocation &location, FileFacts &facts, int &error);
bool findParametersValid(FINDEX_INFO_LEVELS infoLevel, LPVOID findFileData, FINDEX_SEARCH_OPS searchOp,
                         LPVOID searchFilter, DWORD additionalFlags) noexcept;
// The search of the folder a location names for the entries that match a pattern; the first entry goes to
// data. A confined search reports a linked entry's target only when it lies beneath the folder.
HANDLE findFirstAt(const FileLocation &folder, const std::string &pattern, WIN32_FIND_DATAW &data);

} // namespace qor::win32
