/*
 * Turns a table of application functions into a drive. Adding a table copies its bytes into the
 * root field of a free drive record and points the record at the shared userOps; each op function
 * then reads the table back from the record it is handed and forwards the call. vfsInitUserDriver
 * has to fill userOps before an operation on such a drive can reach its table.
 */
#include "fs/user_driver.h"

#include "core/api/api_errors.h"
#include "core/text/str_util.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_internal.h"

static_assert(sizeof(qorUserFileSystemTable) <= kDriveRootSize, "the table is kept in the drive's root field");

namespace {

// Here root holds the table's bytes, not a path, so this may be used only on records mounted by
// qorFileAddUserFileSystem.
const qorUserFileSystemTable &tableOf(const DriveRecord *drive) {
    return *reinterpret_cast<const qorUserFileSystemTable *>(drive->root);
}

const char *text(intptr_t p) { return reinterpret_cast<const char *>(p); }
void *ptr(intptr_t p) { return reinterpret_cast<void *>(p); }

// The application gets the path as vfsCallDriver received it; only native drives have the prefix
// taken off. A null file becomes 0.
int64_t opOpen(DriveRecord *d, intptr_t path, intptr_t mode, intptr_t, intptr_t) {
    return reinterpret_cast<intptr_t>(tableOf(d).open(text(path), text(mode)));
}
int64_t opRead(DriveRecord *d, intptr_t buffer, intptr_t count, intptr_t file, intptr_t) {
    return tableOf(d).read(ptr(buffer), 1, static_cast<int32_t>(count), ptr(file));
}
// Gives the new position, or -1 when the table's seek returns non-zero.
int64_t opSeek(DriveRecord *d, intptr_t file, intptr_t offset, intptr_t origin, intptr_t) {
    const auto &t = tableOf(d);
    if (t.seek(ptr(file), static_cast<int32_t>(offset), static_cast<int32_t>(origin)) != 0)
        return -1;
    return t.tell(ptr(file));
}
int64_t opClose(DriveRecord *d, intptr_t file, intptr_t, intptr_t, intptr_t) {
    tableOf(d).close(ptr(file));
    return 0;
}
int64_t opFindFirst(DriveRecord *d, intptr_t path, intptr_t, intptr_t, intptr_t) {
    return reinterpret_cast<intptr_t>(tableOf(d).findFirst(text(path)));
}
int64_t opFindNext(DriveRecord *d, intptr_t search, intptr_t buffer, intptr_t size, intptr_t) {
    return tableOf(d).findNext(ptr(search), reinterpret_cast<char *>(buffer), static_cast<int32_t>(size));
}
int64_t opFindClose(DriveRecord *d, intptr_t search, intptr_t, intptr_t, intptr_t) {
    tableOf(d).findClose(ptr(search));
    return 0;
}
int64_t opWrite(DriveRecord *d, intptr_t buffer, intptr_t count, intptr_t file, intptr_t) {
    return tableOf(d).write(ptr(buffer), 1, static_cast<int32_t>(count), ptr(file));
}
int64_t opRemove(DriveRecord *d, intptr_t path, intptr_t, intptr_t, intptr_t) {
    // complete() does not ask for remove, so it may be null here.
    const auto &t = tableOf(d);
    return t.remove == nullptr ? 1 : t.remove(text(path));
}
// A directory exists when a search in it yields at least one entry; one that lists nothing is
// reported as absent.
int64_t opDirectoryExists(DriveRecord *d, intptr_t path, intptr_t, intptr_t, intptr_t) {
    const auto &t = tableOf(d);
    void *search = t.findFirst(text(path));
    if (search == nullptr)
        return 0;
    char name[260];
    bool any = t.findNext(search, name, sizeof name) == 0;
    t.findClose(search);
    return any ? 1 : 0;
}
int64_t opFileExists(DriveRecord *d, intptr_t path, intptr_t, intptr_t, intptr_t) {
    const auto &t = tableOf(d);
    void *file = t.open(text(path), "rb");
    if (file == nullptr)
        return 0;
    t.close(file);
    return 1;
}
int64_t opSize(DriveRecord *d, intptr_t path, intptr_t, intptr_t, intptr_t) {
    const auto &t = tableOf(d);
    void *file = t.open(text(path), "rb");
    if (file == nullptr)
        return -1;
    // The position told after this seek is the size, so the table must take origin 2 as the end of
    // the file, like SEEK_END.
    t.seek(file, 0, 2);
    int64_t size = t.tell(file);
    t.close(file);
    return size;
}

// unused must be set although no operation here calls it; write and remove may be null.
bool complete(const qorUserFileSystemTable *t) {
    return t->open && t->read && t->unused && t->seek && t->tell && t->close && t->findFirst && t->findNext &&
           t->findClose;
}

} // namespace

void vfsInitUserDriver() {
    FileDriverOps &ops = vfsState().userOps;
    ops.kind = FILE_DRIVER_USER;
    // Makes vfsCallDriver release the API lock around each call, and is how both removal functions
    // recognise these drives.
    ops.callsApplication = 1;
    ops.set(kOpOpen, opOpen);
    ops.set(kOpRead, opRead);
    ops.set(kOpSeek, opSeek);
    ops.set(kOpClose, opClose);
    ops.set(kOpFindFirst, opFindFirst);
    ops.set(kOpFindNext, opFindNext);
    ops.set(kOpFindClose, opFindClose);
    ops.set(kOpWrite, opWrite);
    ops.set(kOpRemove, opRemove);
    ops.set(kOpDirectoryExists, opDirectoryExists);
    ops.set(kOpFileExists, opFileExists);
    ops.set(kOpSize, opSize);
}

void vfsRemoveAllUserFileSystems() {
    for (DriveRecord &d : vfsState().drives) {
        if (d.mounted && d.driver != nullptr && d.driver->callsApplication)
            memZero(&d, sizeof d);
    }
}

extern "C" {

// Takes the lowest free slot, while path resolution asks the highest first: of two tables added in
// turn to slots 11 and 12, the second is asked first.
int32_t qorFileAddUserFileSystem(const qorUserFileSystemTable *table) {
    if (table == nullptr || !complete(table)) {
        errorRecord(kFileDevice, kFileErrorParameter);
        return 1;
    }
    for (int slot = kFirstUserDrive; slot <= kLastUserDrive; ++slot) {
        if (vfsState().drives[slot].mounted)
            continue;
        DriveRecord r{};
        // Without write, a resolve with RESOLVE_WRITE that finds this drive is denied.
        r.readOnly = table->write == nullptr ? 1 : 0;
        r.driver = &vfsState().userOps;
        memCopy(r.root, table, sizeof *table);
        return vfsMountDrive(&r, slot);
    }
    errorRecord(kFileDevice, kFileErrorTooMany);
    return 1;
}

// Finds the drive by comparing the table's bytes, so a table changed since it was added is not
// found. One added twice needs two removals.
int32_t qorFileRemoveUserFileSystem(const qorUserFileSystemTable *table) {
    if (table == nullptr || table->open == nullptr) {
        errorRecord(kFileDevice, kFileErrorParameter);
        return 1;
    }
    for (int slot = 0; slot <= kLastUserDrive; ++slot) {
        DriveRecord &d = vfsState().drives[slot];
        if (d.mounted && d.driver != nullptr && d.driver->callsApplication &&
            memCompare(d.root, table, sizeof *table) == 0) {
            // Closes the drive's files before zeroing the record, while the table is still there.
            vfsUnmountDrive(slot);
            return 0;
        }
    }
    errorRecord(kFileDevice, kFileErrorNotFound);
    return 1;
}

} // extern "C"
