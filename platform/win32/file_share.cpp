/*
 * Decides whether opens of one file within the process may coexist, and remembers those that do.
 * An open is reduced to three access bits, compared both ways with each recorded open of the same
 * device and inode, and then recorded under a token that its owner later hands to remove. Queries
 * and additions rely on the caller holding the table's mutex, while remove locks it itself and so
 * must not be called with it held.
 */
#include "platform/win32/file_share.h"

#include <algorithm>

#include "platform/win32/files.h"

namespace qor::win32 {

DWORD shareAccessFromDesired(DWORD desiredAccess) noexcept {
    DWORD access = 0;
    if (desiredAccess & GENERIC_READ)
        access |= kShareAccessRead;
    if (desiredAccess & GENERIC_WRITE)
        access |= kShareAccessWrite;
    if (desiredAccess & DELETE)
        access |= kShareAccessDelete;
    return access;
}

namespace {

// Whether a share mode admits the access of another open.
bool admits(DWORD share, DWORD access) noexcept {
    if ((access & kShareAccessRead) && !(share & FILE_SHARE_READ))
        return false;
    if ((access & kShareAccessWrite) && !(share & FILE_SHARE_WRITE))
        return false;
    if ((access & kShareAccessDelete) && !(share & FILE_SHARE_DELETE))
        return false;
    return true;
}

} // namespace

// A reader that shares only read conflicts with an existing writer even if that writer shares
// everything, because both directions must pass.
bool shareModesCompatible(DWORD access, DWORD share, DWORD otherAccess, DWORD otherShare) noexcept {
    // An open without data access (attributes only) neither restricts others nor is restricted.
    if (access == 0 || otherAccess == 0)
        return true;
    return admits(otherShare, access) && admits(share, otherAccess);
}

// Tokens count up from 1, which leaves 0 free to mean a conflict; a refused open leaves the table
// unchanged.
uint64_t FileShareTable::tryAdd(FileIdentity id, DWORD access, DWORD share) {
    for (const Entry &e : entries_)
        if (e.id == id && !shareModesCompatible(access, share, e.access, e.share))
            return 0;
    uint64_t token = nextToken_++;
    entries_.push_back(Entry{token, id, access, share});
    return token;
}

// Opens without data access do not block a delete, though hasOpens does count them.
bool FileShareTable::allowsDelete(FileIdentity id) const noexcept {
    for (const Entry &e : entries_)
        if (e.id == id && e.access != 0 && !(e.share & FILE_SHARE_DELETE))
            return false;
    return true;
}

bool FileShareTable::hasOpens(FileIdentity id) const noexcept {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.id == id; });
}

// An unknown token is ignored.
void FileShareTable::remove(uint64_t token) noexcept {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.token == token; });
    if (it != entries_.end())
        entries_.erase(it);
}

FileShareTable &fileShareTable() {
    static FileShareTable *t = new FileShareTable; // never destroyed: files may be closed during exit
    return *t;
}

} // namespace qor::win32
