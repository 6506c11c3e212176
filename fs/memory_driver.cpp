/*
 * Serves a block of the caller's memory as a file through the same operation table the other
 * drives use. qorFileOpenFromMemory takes an open-file record, then opOpen takes a pooled memory
 * record whose address becomes the driver handle, and each later operation looks that handle up
 * again. The bytes are used in place, so the block must stay valid until the file is closed. The
 * file cannot grow, and its position stays between 0 and its size.
 */
#include "fs/memory_driver.h"

#include "core/api/api_errors.h"
#include "core/text/str_util.h"
#include "fs/file_handles.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_internal.h"

namespace {

MemoryFileRecord *recordOf(intptr_t handle) {
    auto *r = reinterpret_cast<MemoryFileRecord *>(handle);
    int slot = vfsState().memoryFiles.indexOf(r);
    // Testing inUse as well as the slot makes a closed file's handle answer as null while its slot
    // is free.
    return (slot >= 0 && vfsState().memoryFiles.inUse[slot]) ? r : nullptr;
}

int64_t opOpen(DriveRecord *, intptr_t data, intptr_t size, intptr_t, intptr_t) {
    int slot = vfsState().memoryFiles.take();
    if (slot < 0)
        return 0;
    MemoryFileRecord &r = vfsState().memoryFiles.records[slot];
    r.data = reinterpret_cast<uint8_t *>(data);
    r.size = static_cast<int32_t>(size);
    r.position = 0;
    return reinterpret_cast<intptr_t>(&r);
}

int64_t opRead(DriveRecord *, intptr_t buffer, intptr_t count, intptr_t handle, intptr_t) {
    MemoryFileRecord *r = recordOf(handle);
    if (r == nullptr || count <= 0)
        return 0;
    int64_t n = count;
    // A read stops at the end of the block: with size 10 and position 8, asking for 5 bytes gives
    // 2.
    if (n > r->size - r->position)
        n = r->size - r->position;
    if (n <= 0)
        return 0;
    memCopy(reinterpret_cast<void *>(buffer), r->data + r->position, static_cast<size_t>(n));
    r->position += static_cast<int32_t>(n);
    return n;
}

int64_t opWrite(DriveRecord *, intptr_t buffer, intptr_t count, intptr_t handle, intptr_t) {
    MemoryFileRecord *r = recordOf(handle);
    if (r == nullptr || count <= 0)
        return 0;
    // A write that does not fit whole writes nothing: 8 + 5 passes a size of 10, so 0 comes back
    // and the position stays. The sum is 64-bit, so a large count cannot wrap past the test.
    if (static_cast<int64_t>(r->position) + count > r->size)
        return 0;
    memCopy(r->data + r->position, reinterpret_cast<const void *>(buffer), static_cast<size_t>(count));
    r->position += static_cast<int32_t>(count);
    return count;
}

int64_t opSeek(DriveRecord *, intptr_t handle, intptr_t offset, intptr_t origin, intptr_t) {
    MemoryFileRecord *r = recordOf(handle);
    if (r == nullptr)
        return -1;
    int64_t target;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        target = static_cast<int64_t>(r->position) + offset;
        break;
    case 2:
        target = static_cast<int64_t>(r->size) + offset;
        break;
    default:
        return r->position;
    }
    // Targets outside the block are clamped, not refused: with size 10, offset -20 from the end
    // gives -10 and lands on 0.
    if (target > r->size)
        target = r->size;
    if (target < 0)
        target = 0;
    r->position = static_cast<int32_t>(target);
    return r->position;
}

int64_t opClose(DriveRecord *, intptr_t handle, intptr_t, intptr_t, intptr_t) {
    MemoryFileRecord *r = recordOf(handle);
    if (r != nullptr)
        vfsState().memoryFiles.release(vfsState().memoryFiles.indexOf(r));
    return 0;
}

} // namespace

void vfsInitMemoryDriver() {
    FileModuleState &s = vfsState();
    s.memoryOps.kind = FILE_DRIVER_MEMORY;
    s.memoryOps.callsApplication = 0;
    s.memoryOps.set(kOpOpen, opOpen);
    s.memoryOps.set(kOpRead, opRead);
    s.memoryOps.set(kOpSeek, opSeek);
    s.memoryOps.set(kOpClose, opClose);
    s.memoryOps.set(kOpWrite, opWrite);
    DriveRecord r{};
    r.driver = &s.memoryOps;
    vfsMountDrive(&r, kDriveMemory);
}

extern "C" int32_t qorFileOpenFromMemory(void *data, int32_t size) {
    if (data == nullptr) {
        errorRecord(kFileDevice, kFileErrorParameter, kSeveritySevere);
        return 0;
    }
    if (size < 0) {
        errorRecord(kFileDevice, kFileErrorParameter);
        return 0;
    }
    OpenFileRecord *r = vfsTakeRecord();
    if (r == nullptr) {
        errorRecord(kFileDevice, kFileErrorTooMany, kSeveritySevere);
        return 0;
    }
    DriveRecord *drive = &vfsState().drives[kDriveMemory];
    r->drive = drive;
    r->flags |= kOpenFileUncached;
    r->mode = kFileModeRPlus;
    int64_t h = vfsCallDriver(drive, kOpOpen, 0, reinterpret_cast<intptr_t>(data), size);
    if (h == 0) {
        // The open-file record was taken first, so it must go back here or each failed open would
        // use up one.
        vfsFreeRecord(r);
        errorRecord(kFileDevice, kFileErrorTooMany, kSeveritySevere);
        return 0;
    }
    r->driverHandle = reinterpret_cast<void *>(static_cast<intptr_t>(h));
    return vfsHandleOf(r);
}
