#pragma once
// Where a Win32 file call finds its file: a native path looked up from the working directory, or a path
// beneath a folder that no part of the lookup may leave (path_beneath.h). The file and find calls are
// written once against a location, so the plain entries and the entries confined to a folder
// (files_beneath.h) share every rule: share modes, dispositions and the error codes.

#include <sys/types.h>

#include <string>

#include "platform/win32/win32_types.h"

namespace qor::win32 {

// The entry a location names, as the *at calls take it: the directory that holds it and its name there. For
// a plain location the directory is AT_FDCWD and the name the whole path, so that each *at call is the plain
// call on the path.
class LocationEntry {
public:
    LocationEntry() = default;
    LocationEntry(const LocationEntry &) = delete;
    LocationEntry &operator=(const LocationEntry &) = delete;
    ~LocationEntry();

    int dir() const noexcept { return dir_; }
    const char *name() const noexcept { return name_.c_str(); }

private:
    friend class FileLocation;
    int dir_ = -1; // closed with the entry when it is a descriptor of its own
    bool owned_ = false;
    std::string name_;
};

class FileLocation {
public:
    static FileLocation plain(std::string nativePath);
    // A path ('/' between parts, "" for the folder itself) beneath the folder; the descriptor stays the
    // caller's and must outlive the location.
    static FileLocation beneath(int folderFd, std::string path);

    bool confined() const noexcept { return folderFd_ >= 0; }
    // The confining folder's descriptor; -1 for a plain location.
    int folder() const noexcept { return folderFd_; }
    // The native path, or the path beneath the folder.
    const std::string &path() const noexcept { return path_; }

    // open(2) of the file, following a last link (when confined, only while it stays beneath the folder);
    // O_CREAT only with O_EXCL. -1 with errno.
    int open(int flags, mode_t mode = 0) const noexcept;
    // The directory that holds the entry, opened for the *at calls; false with errno. The folder's own entry
    // lies outside it: a confined path that names the folder itself, or ends in "." or "..", gives EXDEV.
    bool entry(LocationEntry &out) const;
    // The location in the same directory under another last name.
    FileLocation withLastPart(const std::string &name) const;

    // ENOENT on this location: ERROR_FILE_NOT_FOUND when its directory exists, else ERROR_PATH_NOT_FOUND.
    DWORD notFoundError() const noexcept;
    // Sets the last error for a failed lookup or call on this location: ENOENT as notFoundError, EXDEV of a
    // confined lookup (the path would leave its folder) as ERROR_BAD_PATHNAME, the rest through the errno
    // table.
    void setLastError(int errnoValue) const noexcept;

private:
    FileLocation(int folderFd, std::string path) : folderFd_(folderFd), path_(std::move(path)) {}

    int folderFd_; // -1 for a plain location
    std::string path_;
};

// The directory part and the last part of a path, trailing '/' ignored: "." and the whole path for a path
// without '/', "/" for a part right below the root.
std::string parentOf(const std::string &path);
std::string lastPartOf(const std::string &path);

} // namespace qor::win32
