// The one shared 512-byte cache of the file device. Small transfers of the owning file go through it so
// byte-at-a-time access costs one driver call per 512 bytes; nothing is left dirty across a change of owner.
#include <cstring>

#include "fs/file_handles.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_internal.h"

namespace {

// Reads and writes of open files share one buffer, described by an owner, a cursor (the owner's
// logical position), the count of valid bytes and the count loaded from the driver. While a file
// owns it, the driver's own position may differ from the cursor, so a path that goes on to the
// driver for the owner first runs the write-back, which stores dirty bytes, moves the driver to
// the cursor and leaves the buffer empty and unowned.
FileCache &cache() { return vfsState().cache; }

int64_t driverSeek(OpenFileRecord *r, int64_t offset, int origin) {
    return vfsCallDriver(r->drive, kOpSeek, -1, reinterpret_cast<intptr_t>(r->driverHandle),
                         static_cast<intptr_t>(static_cast<int32_t>(offset)), origin);
}

int64_t driverRead(OpenFileRecord *r, void *buffer, int64_t n) {
    return vfsCallDriver(r->drive, kOpRead, 0, reinterpret_cast<intptr_t>(buffer), static_cast<intptr_t>(n),
                         reinterpret_cast<intptr_t>(r->driverHandle));
}

int64_t driverWrite(OpenFileRecord *r, const void *buffer, int64_t n) {
    return vfsCallDriver(r->drive, kOpWrite, 0, reinterpret_cast<intptr_t>(buffer), static_cast<intptr_t>(n),
                         reinterpret_cast<intptr_t>(r->driverHandle));
}

// The write-back also zeroes the counters, so a new owner starts with an empty buffer at its own
// driver position; the present owner keeps its bytes and cursor.
void takeOwnership(OpenFileRecord *r) {
    if (cache().owner != r)
        vfsCacheWriteBack();
    cache().owner = r;
}

} // namespace

void vfsCacheWriteBack() {
    FileCache &c = cache();
    OpenFileRecord *owner = c.owner;
    // Ownership is dropped even when the same file carries on, so such callers set it again.
    c.owner = nullptr;
    if (owner != nullptr) {
        // The driver stands at buffer start + loaded; walk it to buffer start + cursor.
        int64_t at = c.loaded;
        if (c.dirty) {
            // With 512 loaded and the cursor at 15, this seeks back 512, writes 512 valid bytes,
            // then the last seek moves by 15 - 512 = -497.
            driverSeek(owner, -at, 1);
            at = 0;
            if (!owner->drive->readOnly) {
                int64_t wrote = driverWrite(owner, c.buffer, c.valid);
                // A short write counts only what was stored, and a failed one counts as 0, so the
                // final seek still starts from where the driver stands.
                at = wrote > 0 ? wrote : 0;
            }
            c.dirty = 0;
        }
        if (c.cursor != at)
            driverSeek(owner, c.cursor - at, 1);
    }
    c.cursor = 0;
    c.valid = 0;
    c.loaded = 0;
    c.dirty = 0;
}

int64_t vfsCachedRead(OpenFileRecord *r, void *buffer, int64_t n) {
    FileCache &c = cache();
    auto *out = static_cast<uint8_t *>(buffer);
    int64_t got = 0;
    if (c.owner == r) {
        int64_t avail = c.valid - c.cursor;
        if (avail >= n) {
            std::memcpy(out, c.buffer + c.cursor, static_cast<size_t>(n));
            c.cursor += static_cast<int32_t>(n);
            return n;
        }
        if (avail > 0) {
            std::memcpy(out, c.buffer + c.cursor, static_cast<size_t>(avail));
            c.cursor += static_cast<int32_t>(avail);
            got = avail;
        }
    }
    // Needed for the same owner too: it stores pending writes before the buffer is refilled.
    vfsCacheWriteBack();
    c.owner = r;
    int64_t rest = n - got;
    if (rest >= kFileCacheSize || (r->flags & kOpenFileUncached)) {
        int64_t direct = driverRead(r, out + got, rest);
        if (direct > 0)
            got += direct;
    } else {
        int64_t filled = driverRead(r, c.buffer, kFileCacheSize);
        if (filled > 0) {
            c.cursor = 0;
            c.valid = static_cast<int32_t>(filled);
            c.loaded = static_cast<int32_t>(filled);
        }
        // After a failed or empty fill both are still 0 from the write-back, so nothing is copied.
        int64_t take = c.valid - c.cursor;
        if (take > rest)
            take = rest;
        if (take > 0) {
            std::memcpy(out + got, c.buffer + c.cursor, static_cast<size_t>(take));
            c.cursor += static_cast<int32_t>(take);
            got += take;
        }
    }
    if (got < n)
        r->flags |= kOpenFileEnd;
    return got;
}

int64_t vfsCachedWrite(OpenFileRecord *r, const void *buffer, int64_t n) {
    FileCache &c = cache();
    r->written = 1;
    // Exactly 512 bytes still fit the buffer here, whereas a read of 512 goes direct.
    if (n > kFileCacheSize || (r->flags & kOpenFileUncached)) {
        if (c.owner == r)
            vfsCacheWriteBack();
        if (r->drive->readOnly)
            return 0;
        return driverWrite(r, buffer, n);
    }
    takeOwnership(r);
    // At cursor 500, 20 more bytes would reach 520, so the buffer is emptied and refilled from 0.
    if (c.cursor + n > kFileCacheSize) {
        vfsCacheWriteBack();
        c.owner = r;
    }
    std::memcpy(c.buffer + c.cursor, buffer, static_cast<size_t>(n));
    c.dirty = 1;
    c.cursor += static_cast<int32_t>(n);
    // Overwriting inside loaded data must not shrink the valid count, or the bytes after the
    // cursor would be lost to reads.
    if (c.valid < c.cursor)
        c.valid = c.cursor;
    return n;
}
