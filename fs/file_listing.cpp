/*
 * Builds directory listings as snapshots: names from one or more drives go into a single block,
 * sorted and without duplicates, and the block is then handed to a pool slot whose address is the
 * handle. Each call for the next name moves a cursor through that block, so files added or removed
 * later don't show. The block belongs to the name list until a slot takes it over, and failures
 * before that point free it.
 */
#include "fs/file_listing.h"

#include "core/api/api_errors.h"
#include "core/memory/memory_system_alloc.h"
#include "core/text/str_util.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_internal.h"
#include "fs/vfs_path.h"

namespace {

constexpr int32_t kMinimumBlock = 512;
constexpr int kNameBufferSize = 260;

FileModuleState &st() { return vfsState(); }

// A listing handle names one in-use slot of the pool.
FileListing *listingFromHandle(void *handle) {
    auto *l = static_cast<FileListing *>(handle);
    // The pointer comes from the application, so it is only matched against the pool before use. A
    // closed handle is refused until its slot is taken again.
    int slot = st().listings.indexOf(l);
    if (slot < 0 || !st().listings.inUse[slot])
        return nullptr;
    return l;
}

// Lists one drive into the name list; true when the drive could be listed.
bool listDrive(DriveRecord *drive, const char *path, NameList *names) {
    if (drive == nullptr || !drive->mounted || drive->driver == nullptr || drive->driver->op(kOpFindFirst) == nullptr) {
        return false;
    }
    int64_t search = vfsCallDriver(drive, kOpFindFirst, 0, reinterpret_cast<intptr_t>(path));
    if (search == 0)
        return false;
    char name[kNameBufferSize];
    for (;;) {
        // A driver may run application code, which can unmount this drive between two names, so
        // the state is tested before each call. Names gathered so far are kept.
        if (!drive->mounted) {
            errorRecord(kFileDevice, kFileErrorUnmounted, kSeveritySevere);
            break;
        }
        // If the driver leaves the buffer untouched, nameListAdd sees an empty name and skips it
        // instead of adding the previous one again.
        name[0] = '\0';
        if (vfsCallDriver(drive, kOpFindNext, 1, static_cast<intptr_t>(search), reinterpret_cast<intptr_t>(name),
                          kNameBufferSize) != 0) {
            break;
        }
        name[kNameBufferSize - 1] = '\0';
        if (!nameListAdd(names, name))
            break;
    }
    // Every way out of the loop passes here, so the driver's search is closed even after an
    // unmount or lack of memory. The caller has to check outOfMemory, since the result is still
    // true.
    vfsCallDriver(drive, kOpFindClose, 0, static_cast<intptr_t>(search));
    return true;
}

} // namespace

bool nameListAdd(NameList *list, const char *name) {
    if (name[0] == '\0')
        return true;
    int32_t length = static_cast<int32_t>(strLength(name));
    // The count includes the empty name that ends the list. Adding "b" to a new list takes it from
    // 1 to 3 bytes; adding "a" then moves those 3 bytes up by 2 and gives 5.
    if (list->used == 0)
        list->used = 1;
    if (static_cast<int64_t>(list->used) + length + 1 > list->capacity) {
        // Capacity doubles from 512 until the name fits, worked out in 64 bits so that the sums
        // can't overflow.
        int64_t capacity = static_cast<int64_t>(list->capacity) * 2;
        if (capacity < kMinimumBlock)
            capacity = kMinimumBlock;
        while (capacity < static_cast<int64_t>(list->used) + length + 1)
            capacity *= 2;
        auto *grown = static_cast<char *>(qor::qorReallocOS(list->block, static_cast<size_t>(capacity), false));
        // The list keeps its block pointer on failure, so nameListFree can still release it.
        if (grown == nullptr) {
            list->outOfMemory = 1;
            return false;
        }
        // A new block needs its closing empty name at once, because the search below stops there.
        if (list->block == nullptr)
            grown[0] = '\0';
        list->block = grown;
        list->capacity = static_cast<int32_t>(capacity);
    }
    char *at = list->block;
    // Stops at the first greater name or at the closing empty name; either is the insertion point.
    // An equal name counts as success without being added.
    while (*at != '\0') {
        int cmp = strCompare(at, name);
        if (cmp == 0)
            return true;
        if (cmp > 0)
            break;
        at += strLength(at) + 1;
    }
    char *end = list->block + list->used;
    // The bytes moved include the closing empty name, so the list stays terminated wherever the
    // name goes in.
    memMove(at + length + 1, at, static_cast<size_t>(end - at));
    memCopy(at, name, static_cast<size_t>(length) + 1);
    list->used += length + 1;
    return true;
}

void nameListFree(NameList *list) {
    if (list->block != nullptr)
        qor::qorFreeOS(list->block);
    *list = NameList{};
}

void vfsFreeAllListings() {
    for (int i = 0; i < kListingPoolSize; ++i) {
        if (!st().listings.inUse[i])
            continue;
        if (st().listings.records[i].names != nullptr)
            qor::qorFreeOS(st().listings.records[i].names);
        st().listings.release(i);
    }
}

extern "C" {

void *qorFileListDirectory(const char *path) {
    char w[kPathBufferSize];
    if (path != nullptr) {
        if (vfsCheckPath(w, path, kFileDevice))
            return nullptr;
        if (path[0] == '\0') {
            errorRecord(kFileDevice, kFileErrorPath);
            return nullptr;
        }
    }
    NameList names{};
    bool listed = false;
    DriveRecord *drives = st().drives;
    // A null path lists the prefixes of the mounted drives instead of a directory, leaving out
    // kDriveRaw.
    if (path == nullptr) {
        for (int slot = 0; slot <= kLastPrefixedDrive; ++slot) {
            if (slot == kDriveRaw || !drives[slot].mounted)
                continue;
            listed = true;
            if (!nameListAdd(&names, drives[slot].prefix))
                break;
        }
    } else {
        if (pathHasScheme(w)) {
            int slot = vfsFindDriveByPrefix(w);
            if (slot >= 0)
                listed = listDrive(&drives[slot], w, &names) || listed;
        } else {
            // The call stands before "|| listed" so that it still runs when an earlier drive was
            // listed. A name present on both drives appears once, as nameListAdd drops the second.
            listed = listDrive(&drives[kDriveRom], w, &names) || listed;
            if (!names.outOfMemory)
                listed = listDrive(&drives[kDriveRam], w, &names) || listed;
        }
        // Drives whose driver calls the application are asked for every path, with or without a
        // scheme.
        for (int slot = 0; slot < kDriveCount && !names.outOfMemory; ++slot) {
            DriveRecord &d = drives[slot];
            if (d.mounted && d.driver != nullptr && d.driver->callsApplication) {
                listed = listDrive(&d, w, &names) || listed;
            }
        }
    }
    // An empty directory still counts as listed. Its block is null, which qorFileListNext treats
    // as the end of the list.
    if (!listed) {
        errorRecord(kFileDevice, kFileErrorNotFound);
        nameListFree(&names);
        return nullptr;
    }
    if (names.outOfMemory) {
        errorRecord(kFileDevice, kFileErrorOutOfMemory, kSeveritySevere);
        nameListFree(&names);
        return nullptr;
    }
    int slot = st().listings.take();
    if (slot < 0) {
        errorRecord(kFileDevice, kFileErrorTooMany, kSeveritySevere);
        nameListFree(&names);
        return nullptr;
    }
    FileListing &l = st().listings.records[slot];
    // The record now owns the block, so the local list must not be freed on this path.
    l.names = names.block;
    l.cursor = names.block;
    return &l;
}

int32_t qorFileListNext(void *handle, char *output, int32_t size) {
    FileListing *l = listingFromHandle(handle);
    if (l == nullptr || output == nullptr) {
        errorRecord(kFileDevice, kFileErrorParameter, kSeveritySevere);
        return 1;
    }
    if (l->cursor == nullptr || l->cursor[0] == '\0' || size <= 0) {
        errorRecord(kFileDevice, kFileErrorListEnd, 0);
        return 1;
    }
    strCopyBounded(output, l->cursor, static_cast<size_t>(size));
    // Moves past the whole stored name even when the output was too small for it, so the rest is
    // not delivered by the next call.
    l->cursor += strLength(l->cursor) + 1;
    return 0;
}

int32_t qorFileListClose(void *handle) {
    FileListing *l = listingFromHandle(handle);
    if (l == nullptr) {
        errorRecord(kFileDevice, kFileErrorParameter, kSeveritySevere);
        return 1;
    }
    if (l->names != nullptr)
        qor::qorFreeOS(l->names);
    st().listings.release(st().listings.indexOf(l));
    return 0;
}

} // extern "C"
