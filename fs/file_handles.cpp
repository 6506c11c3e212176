/*
 * Turns integer handles into records and carries each open, read, write, seek and close from the
 * extern "C" entries down to the driver of the record's drive. One cache serves the whole module,
 * so the record that owns it can have a driver position that differs from the position its caller
 * sees; the helpers below correct for this, and the cache is written back before a seek, flush or
 * close reaches the driver. An open takes a record first, then resolves the path, refuses a
 * conflicting open and only then calls the driver, and a failure on the way gives the record back.
 * The end of a file is a flag on the record, which counts only once the cache holds no unread
 * bytes for it.
 */
#include "fs/file_handles.h"

#include "core/api/api_errors.h"
#include "core/api/api_module_state.h"
#include "core/api/api_name_hash.h"
#include "core/api/api_thread_state.h"
#include "core/device/device_modules.h"
#include "core/text/str_util.h"
#include "fs/file_listing.h"
#include "fs/user_driver.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_internal.h"

namespace {

FileModuleState &st() { return vfsState(); }

bool inInternalSection() {
    ThreadApiState *t = deviceThreadState();
    return t != nullptr && t->internalSectionDepth > 0;
}

// Records an error for a bad handle, where vfsRecordFromHandle just returns null. The entries use
// this one, while vfsReadHandle and vfsWriteHandle stay silent.
OpenFileRecord *checkedRecord(int32_t handle) {
    OpenFileRecord *r = vfsRecordFromHandle(handle);
    if (r == nullptr)
        errorRecord(kFileDevice, kFileErrorParameter, kSeveritySevere);
    return r;
}

// The record of a read or write, once the handle, the buffer and both sizes have been checked.
OpenFileRecord *checkedTransfer(int32_t handle, const void *buffer, int32_t elementSize, int32_t count) {
    OpenFileRecord *r = checkedRecord(handle);
    if (r == nullptr)
        return nullptr;
    if (buffer == nullptr) {
        errorRecord(kFileDevice, kFileErrorParameter, kSeveritySevere);
        return nullptr;
    }
    // Zero sizes pass here, so callers have to return before they divide by the element size.
    if (elementSize < 0 || count < 0) {
        errorRecord(kFileDevice, kFileErrorParameter);
        return nullptr;
    }
    return r;
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end, as with fseek. A
// negative result means failure.
int64_t driverSeek(OpenFileRecord *r, int64_t offset, int origin) {
    return vfsCallDriver(r->drive, kOpSeek, -1, reinterpret_cast<intptr_t>(r->driverHandle),
                         static_cast<intptr_t>(static_cast<int32_t>(offset)), origin);
}

bool ownsCache(const OpenFileRecord *r) { return st().cache.owner == r; }
bool ownsUnreadBytes(const OpenFileRecord *r) { return ownsCache(r) && st().cache.cursor < st().cache.valid; }

// vfsCacheWriteBack works on whichever record owns the cache, so the test leaves another file's
// cached bytes where they are.
void writeBackIfOwner(OpenFileRecord *r) {
    if (ownsCache(r))
        vfsCacheWriteBack();
}

// Must run after kOpenFileEnd has been set. The error is recorded with severity 0, as reaching the
// end is an ordinary outcome.
void endCheck(OpenFileRecord *r) {
    if ((r->flags & kOpenFileEnd) && !ownsUnreadBytes(r))
        errorRecord(kFileDevice, kFileErrorEndOfFile, 0);
}

int64_t tellOf(OpenFileRecord *r) {
    int64_t at = driverSeek(r, 0, 1);
    if (at < 0)
        return at;
    // The driver stands after the bytes loaded into the cache, while the caller stands at the
    // cursor. With the driver at 512, 512 bytes loaded and the cursor at 10, the position is 512 -
    // 512 + 10 = 10. With nothing loaded the cursor is simply added: driver at 100 and cursor at
    // 20 give 120.
    if (ownsCache(r))
        at = at - st().cache.loaded + st().cache.cursor;
    return at;
}

// Bytes come back as 0 to 255, so a byte of 255 can't be mistaken for the -1 that marks the end.
int readByte(OpenFileRecord *r) {
    uint8_t b;
    return vfsCachedRead(r, &b, 1) == 1 ? b : -1;
}

// Text mode folds CR LF into LF; a lone CR stays, and a CR that ends the file reads as the end.
int textChar(OpenFileRecord *r) {
    int c;
    // A byte read ahead by the previous call is served first and may itself be a CR. For CR CR LF,
    // the first call pushes the second CR back and returns 13; the next call takes that CR, reads
    // the LF and returns 10.
    if (r->pushedBack != -1) {
        c = r->pushedBack;
        r->pushedBack = -1;
    } else {
        c = readByte(r);
    }
    if (c != 13)
        return c;
    int next = readByte(r);
    if (next == 10)
        return 10;
    if (next == -1)
        return -1;
    r->pushedBack = next;
    return 13;
}

} // namespace

OpenFileRecord *vfsRecordFromHandle(int32_t handle) {
    // The reserved handle is valid only while its record is marked as taken, since the record
    // itself exists all the time.
    if (handle == kReservedFileHandle) {
        return (st().reserved.flags & kOpenFileReserved) ? &st().reserved : nullptr;
    }
    // The subtraction is done in 64 bits, so a very negative handle can't overflow into a valid
    // slot. With a base of 1000, handle 1003 is slot 3.
    int64_t slot = static_cast<int64_t>(handle) - kFileHandleBase;
    if (slot < 0 || slot >= kOpenFilePoolSize || !st().files.inUse[slot])
        return nullptr;
    return &st().files.records[slot];
}

// A record outside the pool gives 0, the same value vfsOpenFile returns for a failed open.
int32_t vfsHandleOf(const OpenFileRecord *r) {
    if (r == &st().reserved)
        return kReservedFileHandle;
    int slot = st().files.indexOf(r);
    return slot < 0 ? 0 : kFileHandleBase + slot;
}

OpenFileRecord *vfsTakeRecord() {
    OpenFileRecord *r = nullptr;
    // The reserved record is taken only when free: the taken mark is set at once, because an open may open
    // another file (copy-up) before its own driver handle exists.
    if (inInternalSection() && !(st().reserved.flags & kOpenFileReserved) && st().reserved.driverHandle == nullptr) {
        r = &st().reserved;
        *r = OpenFileRecord{};
        r->flags = kOpenFileReserved;
    } else {
        // Internal opens also land here when the reserved record is already taken, so they can use
        // up an ordinary slot.
        int slot = st().files.take();
        if (slot < 0)
            return nullptr;
        r = &st().files.records[slot];
        *r = OpenFileRecord{};
    }
    // Zero would be a valid pushed-back byte, so "nothing pushed back" has to be set by hand after
    // the record is cleared.
    r->pushedBack = -1;
    return r;
}

// Cached bytes that have not been written are dropped here. Use vfsCloseRecord when they must
// reach the driver.
void vfsFreeRecord(OpenFileRecord *r) {
    if (r == nullptr)
        return;
    // Slots are reused at the same address, so a stale owner pointer would give the next file in
    // this slot the old file's cached bytes.
    if (ownsCache(r)) {
        st().cache.owner = nullptr;
        st().cache.cursor = st().cache.valid = st().cache.loaded = 0;
        st().cache.dirty = 0;
    }
    // Clearing the record also removes the taken mark and the driver handle, the two things
    // vfsTakeRecord tests before using it again.
    if (r == &st().reserved) {
        *r = OpenFileRecord{};
        return;
    }
    int slot = st().files.indexOf(r);
    if (slot >= 0)
        st().files.release(slot);
}

// The order matters: the write-back needs the driver's file still open, and the driver call needs
// the handle that vfsFreeRecord gives up.
void vfsCloseRecord(OpenFileRecord *r) {
    writeBackIfOwner(r);
    vfsCallDriver(r->drive, kOpClose, 0, reinterpret_cast<intptr_t>(r->driverHandle));
    vfsFreeRecord(r);
}

int32_t vfsCloseHandle(int32_t handle) {
    OpenFileRecord *r = checkedRecord(handle);
    if (r == nullptr)
        return 1;
    vfsCloseRecord(r);
    return 0;
}

int32_t vfsOpenFile(const char *path, const char *modeText) {
    if (!deviceModuleIsUp(kFileModuleBit)) {
        errorRecord(kFileDevice, kFileErrorUnavailable);
        return 0;
    }
    if (modeText == nullptr) {
        errorRecord(kFileDevice, kFileErrorParameter, kSeveritySevere);
        return 0;
    }
    char w[kPathBufferSize];
    if (vfsCheckPath(w, path, kFileDevice))
        return 0;
    // From here on, each failure has to free the record, or the slot stays in use with no handle
    // for the application to close.
    OpenFileRecord *r = vfsTakeRecord();
    if (r == nullptr) {
        errorRecord(kFileDevice, kFileErrorTooMany, kSeveritySevere);
        return 0;
    }
    ParsedFileMode mode;
    // No error is added here because vfsParseMode has already recorded one.
    if (!vfsParseMode(modeText, &mode)) {
        vfsFreeRecord(r);
        return 0;
    }
    if (!mode.binary)
        r->flags |= kOpenFileText;
    uint32_t flags = 0;
    if (mode.mode != kFileModeR)
        flags |= RESOLVE_WRITE;
    if ((mode.mode & 1) == 0)
        flags |= RESOLVE_PARENT;
    if (mode.skipUser)
        flags |= RESOLVE_SKIP_USER;
    DriveRecord *drive = vfsResolveNormalisedPath(w, flags, kFileDevice);
    if (drive == nullptr) {
        vfsFreeRecord(r);
        return 0;
    }
    r->drive = drive;
    // This mark makes binary reads in qorFileRead pass the whole request to the driver in one
    // call.
    if (drive->driver->callsApplication)
        r->flags |= kOpenFileUncached;

    // Two opens of one path may coexist only if neither has the write bit: a second reader is
    // accepted, but a writer beside a reader is denied, whichever came first. Paths are compared
    // by hash alone. Records without a driver handle are skipped because their open has not
    // finished.
    uint32_t hash = nameHashFolded(w);
    for (int i = 0; i < kOpenFilePoolSize; ++i) {
        const OpenFileRecord &other = st().files.records[i];
        if (!st().files.inUse[i] || &other == r || other.driverHandle == nullptr)
            continue;
        if (other.pathHash == hash && ((other.mode | mode.mode) & kFileModeWrite)) {
            errorRecord(kFileDevice, kFileErrorDenied);
            vfsFreeRecord(r);
            return 0;
        }
    }
    r->pathHash = hash;
    r->mode = mode.mode;
    // The driver gets a binary mode text even for a text-mode file, because CR LF folding is done
    // here in textChar. A driver that also translated would make byte counts and positions
    // disagree.
    int64_t h = vfsCallDriver(drive, kOpOpen, 0, reinterpret_cast<intptr_t>(w),
                              reinterpret_cast<intptr_t>(vfsBinaryModeText(mode.mode)), mode.mode);
    if (h == 0) {
        errorRecord(kFileDevice, kFileErrorFailed);
        vfsFreeRecord(r);
        return 0;
    }
    r->driverHandle = reinterpret_cast<void *>(static_cast<intptr_t>(h));
    return vfsHandleOf(r);
}

// A bad handle gives 0 bytes and no error record, so the caller can't tell it from the end of the
// file.
int64_t vfsReadHandle(int32_t handle, void *buffer, int64_t n) {
    OpenFileRecord *r = vfsRecordFromHandle(handle);
    return r ? vfsCachedRead(r, buffer, n) : 0;
}

int64_t vfsWriteHandle(int32_t handle, const void *buffer, int64_t n) {
    OpenFileRecord *r = vfsRecordFromHandle(handle);
    return (r && !r->drive->readOnly) ? vfsCachedWrite(r, buffer, n) : 0;
}

int64_t vfsGetOpenFileSize(int32_t handle) {
    OpenFileRecord *r = checkedRecord(handle);
    if (r == nullptr)
        return -1;
    // The caller's position has to be taken before the write-back, which empties the cache that
    // tellOf needs for its correction.
    int64_t first = tellOf(r);
    if (first < 0) {
        errorRecord(kFileDevice, kFileErrorFailed);
        return -1;
    }
    writeBackIfOwner(r);
    if (driverSeek(r, 0, 2) < 0) {
        errorRecord(kFileDevice, kFileErrorFailed);
        return -1;
    }
    int64_t size = driverSeek(r, 0, 1);
    // The size is the position after seeking to the end. The second seek puts the driver back at
    // the caller's position, so measuring doesn't disturb later reads or writes.
    if (size < 0 || driverSeek(r, first, 0) < 0) {
        errorRecord(kFileDevice, kFileErrorFailed);
        return -1;
    }
    return size;
}

// The cache goes first, then each pool file; qorFileFlush calls the driver only for records with
// the written mark. The reserved record is not in the pool, so only its cached bytes are covered.
void vfsFlushAll() {
    vfsCacheWriteBack();
    for (int i = 0; i < kOpenFilePoolSize; ++i) {
        if (st().files.inUse[i])
            qorFileFlush(kFileHandleBase + i);
    }
}

void vfsCloseFilesOnDrive(DriveRecord *drive) {
    for (int i = 0; i < kOpenFilePoolSize; ++i) {
        OpenFileRecord &r = st().files.records[i];
        if (st().files.inUse[i] && r.drive == drive)
            vfsCloseRecord(&r);
    }
    // The reserved record lies outside the pool, so the loop above can't reach it.
    if ((st().reserved.flags & kOpenFileReserved) && st().reserved.drive == drive)
        vfsCloseRecord(&st().reserved);
}

void vfsTerminate() {
    vfsRemoveAllUserFileSystems();
    for (int i = 0; i < kOpenFilePoolSize; ++i) {
        if (st().files.inUse[i])
            vfsCloseRecord(&st().files.records[i]);
    }
    if (st().reserved.flags & kOpenFileReserved)
        vfsCloseRecord(&st().reserved);
    vfsFreeAllListings();
    // The pools, the cache and the listings all live in this state block, so it can be released
    // only after everything above has finished with it.
    moduleStateRelease(kFileStateBlock, &st(), sizeof(FileModuleState));
}

extern "C" {

int32_t qorFileOpen(const char *path, const char *mode) { return vfsOpenFile(path, mode); }

int32_t qorFileClose(int32_t handle) { return vfsCloseHandle(handle); }

int32_t qorFileEOF(int32_t handle) {
    OpenFileRecord *r = checkedRecord(handle);
    // A bad handle reports the end, so a loop that reads until the end of the file still stops.
    if (r == nullptr)
        return 1;
    if (ownsUnreadBytes(r))
        return 0;
    return (r->flags & kOpenFileEnd) ? 1 : 0;
}

int32_t qorFileFlush(int32_t handle) {
    OpenFileRecord *r = checkedRecord(handle);
    if (r == nullptr)
        return 1;
    writeBackIfOwner(r);
    if (r->written) {
        int64_t rc = vfsCallDriver(r->drive, kOpFlush, 0, reinterpret_cast<intptr_t>(r->driverHandle));
        // The mark stays set when the driver reports a failure, so the next flush tries again.
        if (rc == 0)
            r->written = 0;
    }
    return 0;
}

int32_t qorFileGetChar(int32_t handle) {
    OpenFileRecord *r = checkedRecord(handle);
    if (r == nullptr)
        return -1;
    int c = (r->flags & kOpenFileText) ? textChar(r) : readByte(r);
    if (c == -1) {
        r->flags |= kOpenFileEnd;
        endCheck(r);
    }
    return c;
}

int32_t qorFileGetSize(int32_t handle) { return static_cast<int32_t>(vfsGetOpenFileSize(handle)); }

int32_t qorFilePutChar(int32_t ch, int32_t handle) {
    OpenFileRecord *r = checkedRecord(handle);
    if (r == nullptr)
        return -1;
    if (r->drive->readOnly) {
        errorRecord(kFileDevice, kFileErrorReadOnly);
        return -1;
    }
    // Only the low 8 bits are written and returned: 321 writes and returns 65. An argument of -1
    // returns 255, which keeps it apart from the failure value.
    uint8_t b = static_cast<uint8_t>(ch);
    if (vfsCachedWrite(r, &b, 1) != 1) {
        errorRecord(kFileDevice, kFileErrorShortWrite, kSeveritySevere);
        return -1;
    }
    return b;
}

int32_t qorFileRead(void *buffer, int32_t elementSize, int32_t count, int32_t handle) {
    OpenFileRecord *r = checkedTransfer(handle, buffer, elementSize, count);
    if (r == nullptr)
        return 0;
    // Multiplied in 64 bits, since two valid 32-bit sizes can exceed 32 bits: 65536 * 65536 is
    // 4294967296.
    int64_t total = static_cast<int64_t>(elementSize) * count;
    if (total == 0)
        return 0;
    int64_t got = 0;
    // Text is read byte by byte because folding CR LF makes the bytes delivered fewer than the
    // bytes consumed. The total counts delivered bytes.
    if (r->flags & kOpenFileText) {
        auto *out = static_cast<uint8_t *>(buffer);
        while (got < total) {
            int c = textChar(r);
            if (c == -1) {
                r->flags |= kOpenFileEnd;
                endCheck(r);
                break;
            }
            out[got++] = static_cast<uint8_t>(c);
        }
    } else {
        if (r->flags & kOpenFileUncached) {
            int64_t n = vfsCallDriver(r->drive, kOpRead, 0, reinterpret_cast<intptr_t>(buffer),
                                      static_cast<intptr_t>(total), reinterpret_cast<intptr_t>(r->driverHandle));
            // A negative driver result counts as nothing read, which the test below then treats as
            // a short read.
            got = n > 0 ? n : 0;
        } else {
            got = vfsCachedRead(r, buffer, total);
        }
        if (got < total) {
            r->flags |= kOpenFileEnd;
            endCheck(r);
        }
    }
    // Only whole elements count. With 4-byte elements and 10 bytes read the result is 2, though
    // the last 2 bytes are in the buffer and the position has moved past them.
    return static_cast<int32_t>(got / elementSize);
}

char *qorFileReadString(char *buffer, int32_t size, int32_t handle) {
    OpenFileRecord *r = checkedRecord(handle);
    if (r == nullptr)
        return nullptr;
    if (buffer == nullptr) {
        errorRecord(kFileDevice, kFileErrorParameter, kSeveritySevere);
        return nullptr;
    }
    if (size <= 0) {
        errorRecord(kFileDevice, kFileErrorParameter);
        return nullptr;
    }
    int32_t n = 0;
    bool any = false;
    // One place is kept for the terminator, and the line feed is stored with its line. Size 4 on
    // "abcdef" gives "abc" and leaves "def" for the next call.
    while (n < size - 1) {
        int c = readByte(r);
        if (c == -1)
            break;
        any = true;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    // Null means the end came before any byte. With size 1 nothing is read, so an empty string is
    // returned instead.
    if (!any && size > 1)
        return nullptr;
    return buffer;
}

int32_t qorFileSeek(int32_t handle, int32_t offset, int32_t origin) {
    OpenFileRecord *r = checkedRecord(handle);
    if (r == nullptr)
        return 1;
    if (origin < 0 || origin > 2) {
        errorRecord(kFileDevice, kFileErrorParameter);
        return 1;
    }
    int64_t target = offset;
    int32_t method = origin;
    // Negative offsets become absolute positions so that one before the start can be refused here.
    // Offset -10 from the end of a 100-byte file gives target 90 with method 0; a negative offset
    // from the start stays negative and fails.
    if (offset < 0) {
        if (origin == 1)
            target = tellOf(r) + offset;
        if (origin == 2) {
            int64_t size = vfsGetOpenFileSize(handle);
            target = size < 0 ? -1 : size + offset;
        }
        if (target < 0) {
            errorRecord(kFileDevice, kFileErrorParameter);
            return 1;
        }
        method = 0;
    }
    // Done after the target is worked out, because tellOf needs the cache as it was, and before
    // the seek, so written bytes land at their old position.
    writeBackIfOwner(r);
    // The pushed-back byte belongs to the old position and would otherwise be the first one read
    // at the new one.
    if (r->flags & kOpenFileText)
        r->pushedBack = -1;
    if (driverSeek(r, target, method) == -1) {
        errorRecord(kFileDevice, kFileErrorFailed);
        return 1;
    }
    // Cleared only after a successful seek; qorFileEOF then answers 0 until another read falls
    // short.
    r->flags &= ~static_cast<uint32_t>(kOpenFileEnd);
    return 0;
}

int32_t qorFileUnsupported() {
    errorRecord(kFileDevice, kFileErrorParameter);
    return 1;
}

int32_t qorFileTell(int32_t handle) {
    OpenFileRecord *r = checkedRecord(handle);
    if (r == nullptr)
        return -1;
    return static_cast<int32_t>(tellOf(r));
}

int32_t qorFileWrite(const void *buffer, int32_t elementSize, int32_t count, int32_t handle) {
    OpenFileRecord *r = checkedTransfer(handle, buffer, elementSize, count);
    if (r == nullptr)
        return 0;
    // Tested before the read-only check, so an empty write to a read-only drive records no error.
    if (elementSize == 0 || count == 0)
        return 0;
    if (r->flags & kOpenFileText)
        r->pushedBack = -1;
    if (r->drive->readOnly) {
        errorRecord(kFileDevice, kFileErrorReadOnly);
        return 0;
    }
    int64_t total = static_cast<int64_t>(elementSize) * count;
    // The result is all or nothing: a short write reports 0 elements even if some bytes were
    // accepted.
    if (vfsCachedWrite(r, buffer, total) != total) {
        errorRecord(kFileDevice, kFileErrorShortWrite, kSeveritySevere);
        return 0;
    }
    return count;
}

} // extern "C"
