#pragma once
// The process's share table: which opens of a file (by device and inode) exist, with their access and share
// modes, so that opens through different spellings of one path still exclude each other as the platform's
// CreateFile2 does.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/win32/win32_types.h"

namespace qor::win32 {

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity &) const = default;
};

// The access bits that matter for sharing.
inline constexpr DWORD kShareAccessRead = 0x1;
inline constexpr DWORD kShareAccessWrite = 0x2;
inline constexpr DWORD kShareAccessDelete = 0x4;

// Reduces a desired-access mask (GENERIC_READ, GENERIC_WRITE, DELETE) to kShareAccess bits.
DWORD shareAccessFromDesired(DWORD desiredAccess) noexcept;

// True when an open with (access, share) may coexist with an existing open with (otherAccess, otherShare):
// each side's access must be admitted by the other side's share mode (FILE_SHARE_* bits). An open without
// data access takes no part in sharing.
bool shareModesCompatible(DWORD access, DWORD share, DWORD otherAccess, DWORD otherShare) noexcept;

class FileShareTable {
public:
    // Serialises check-and-register with the file operations that depend on it (open, truncate on open,
    // delete, rename); held by the caller around tryAdd/allowsDelete and the system call they guard.
    std::mutex &mutex() noexcept { return mutex_; }

    // Caller holds mutex(). Registers an open and returns its token, or 0 when it conflicts.
    uint64_t tryAdd(FileIdentity id, DWORD access, DWORD share);
    // Caller holds mutex(). True when every open of the file shares delete (or there is none).
    bool allowsDelete(FileIdentity id) const noexcept;
    // Caller holds mutex().
    bool hasOpens(FileIdentity id) const noexcept;
    // Takes the lock itself.
    void remove(uint64_t token) noexcept;

private:
    struct Entry {
        uint64_t token;
        FileIdentity id;
        DWORD access;
        DWORD share;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_; // guarded by mutex_
    uint64_t nextToken_ = 1;     // guarded by mutex_
};

FileShareTable &fileShareTable();

} // namespace qor::win32
