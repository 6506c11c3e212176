// File entries that work on paths rather than open files: existence, deletion, directories, renaming,
// truncation, path and device properties, free space.
#include "fs/file_path_entries.h"

#include "core/api/api_errors.h"
#include "core/text/str_util.h"
#include "fs/file_handles.h"
#include "fs/native_driver.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_path.h"

namespace {

constexpr int64_t kInt32Max = 2147483647;

intptr_t arg(const char *s) { return reinterpret_cast<intptr_t>(s); }

// Lookups the entries make for themselves on their checked path: no error reaches the application.
DriveRecord *internalLookup(const char *normalised, uint32_t flags) {
    // Lives until the function returns, so the whole resolution runs inside the internal section.
    ErrorInternalSection internal;
    return vfsResolveNormalisedPath(normalised, flags, kFileDevice);
}

// The bodies of qorFileCheckExists and qorFileGetModifiedTime for a checked path, which the other entries
// use without normalising their path a second time.
bool fileExistsNormalised(const char *w) {
    // Resolved quietly because a missing file is an answer here. The driver is still asked, as
    // finding a drive is only the first step.
    DriveRecord *d = vfsResolveNormalisedPath(w, RESOLVE_QUIET, kFileDevice);
    if (d == nullptr)
        return false;
    return vfsCallDriver(d, kOpFileExists, 0, arg(w)) != 0;
}

int64_t modifiedTimeNormalised(const char *w) {
    DriveRecord *d = vfsResolveNormalisedPath(w, RESOLVE_FILE_OR_DIRECTORY, kFileDevice);
    if (d == nullptr)
        return -1;
    return vfsCallDriver(d, kOpModifiedTime, 0, arg(w));
}

int64_t volumeSpace(int op) {
    // Pending bytes are written first so that the driver's figure takes them into account.
    vfsFlushAll();
    DriveRecord *ram = vfsResolvePath("ram://", RESOLVE_DIRECTORY, kFileDevice);
    if (ram == nullptr)
        return 0;
    int64_t v = vfsCallDriver(ram, op, 0, arg("ram://"));
    // Capped to the largest 32-bit value: 4294967296 free bytes are reported as 2147483647.
    return v > kInt32Max ? kInt32Max : v;
}

} // namespace

extern "C" {

uint8_t qorFileCheckExists(const char *path) {
    char w[kPathBufferSize];
    if (vfsCheckPath(w, path, kFileDevice))
        return 0;
    return fileExistsNormalised(w) ? 1 : 0;
}

int32_t qorFileDelete(const char *path) {
    char w[kPathBufferSize];
    if (vfsCheckPath(w, path, kFileDevice))
        return 1;
    // Needs a writable drive, but the file is about to go, so no copy of it should be made first.
    DriveRecord *d = vfsResolveNormalisedPath(w, RESOLVE_WRITE | RESOLVE_NO_COPY_UP, kFileDevice);
    if (d == nullptr)
        return 1;
    return vfsCallDriver(d, kOpRemove, 1, arg(w)) == 0 ? 0 : 1;
}

int32_t qorFileDeleteDirectory(const char *path) {
    char w[kPathBufferSize];
    if (vfsCheckPath(w, path, kFileDevice))
        return 1;
    DriveRecord *d = vfsResolveNormalisedPath(w, RESOLVE_WRITE | RESOLVE_DIRECTORY | RESOLVE_NO_COPY_UP, kFileDevice);
    if (d == nullptr)
        return 1;
    return vfsCallDriver(d, kOpRemoveDirectory, 1, arg(w)) == 0 ? 0 : 1;
}

int32_t qorFileMakeDirectory(const char *path) {
    char w[kPathBufferSize];
    if (vfsCheckPath(w, path, kFileDevice))
        return 1;
    // The directory doesn't exist yet, so it is the parent that has to be found.
    DriveRecord *d = vfsResolveNormalisedPath(w, RESOLVE_WRITE | RESOLVE_PARENT, kFileDevice);
    if (d == nullptr)
        return 1;
    if (vfsCallDriver(d, kOpFileExists, 0, arg(w))) {
        errorRecord(kFileDevice, kFileErrorExists);
        return 1;
    }
    return vfsCallDriver(d, kOpMakeDirectory, 1, arg(w)) == 0 ? 0 : 1;
}

int32_t qorFileTruncate(const char *path, int32_t length) {
    char w[kPathBufferSize];
    if (vfsCheckPath(w, path, kFileDevice))
        return 1;
    if (length < 0) {
        errorRecord(kFileDevice, kFileErrorParameter);
        return 1;
    }
    DriveRecord *d = vfsResolveNormalisedPath(w, RESOLVE_WRITE, kFileDevice);
    if (d == nullptr)
        return 1;
    // Bytes still in the cache would otherwise be written after the cut and could make the file
    // longer again.
    vfsFlushAll();
    return vfsCallDriver(d, kOpTruncate, 1, arg(w), length) == 0 ? 0 : 1;
}

int64_t qorFileGetModifiedTime(const char *path) {
    char w[kPathBufferSize];
    if (vfsCheckPath(w, path, kFileDevice))
        return -1;
    return modifiedTimeNormalised(w);
}

int32_t qorFileRename(const char *source, const char *destination) {
    char from[kPathBufferSize];
    char to[kPathBufferSize];
    if (vfsCheckPath(from, source, kFileDevice) || vfsCheckPath(to, destination, kFileDevice))
        return 1;
    // Equal checked paths succeed at once, before any test that the source exists.
    if (strCompare(from, to) == 0)
        return 0;
    vfsFlushAll();
    // An existing destination is never replaced, whether it is a directory or a file.
    if (internalLookup(to, RESOLVE_QUIET | RESOLVE_DIRECTORY) != nullptr || fileExistsNormalised(to)) {
        errorRecord(kFileDevice, kFileErrorExists);
        return 1;
    }
    // Only files can be renamed: a source that resolves as a directory is reported as not found.
    if (internalLookup(from, RESOLVE_QUIET | RESOLVE_DIRECTORY) != nullptr || !fileExistsNormalised(from)) {
        errorRecord(kFileDevice, kFileErrorNotFound);
        return 1;
    }
    DriveRecord *target =
        vfsResolveNormalisedPath(to, RESOLVE_WRITE | RESOLVE_PARENT | RESOLVE_NO_COPY_UP, kFileDevice);
    if (target == nullptr)
        return 1;
    DriveRecord *origin = vfsResolveNormalisedPath(from, 0, kFileDevice);
    if (origin == nullptr)
        return 1;
    // The driver gets both paths in one call and can rename only within its own drive. A move
    // between drives is denied, not turned into a copy and a delete.
    if (origin != target) {
        errorRecord(kFileDevice, kFileErrorDenied);
        return 1;
    }
    return vfsCallDriver(origin, kOpRename, 1, arg(from), arg(to)) == 0 ? 0 : 1;
}

int64_t qorFileGetFileInt(const char *path, int32_t property) {
    char w[kPathBufferSize];
    if (path == nullptr) {
        errorRecord(kFileDevice, kFileErrorParameter);
        return -1;
    }
    if (vfsCheckPath(w, path, kFileDevice))
        return -1;
    // Sizes and times come from the drivers, so pending writes have to reach them before any
    // property is read.
    vfsFlushAll();
    switch (property) {
    case 0:
        return internalLookup(w, RESOLVE_QUIET) != nullptr ? 1 : 0;
    case 1:
        return internalLookup(w, RESOLVE_QUIET | RESOLVE_DIRECTORY) != nullptr ? 1 : 0;
    case 2:
        // True only for a file that is found normally but not when user file systems are skipped,
        // so one that also exists elsewhere gives 0.
        return (internalLookup(w, RESOLVE_QUIET | RESOLVE_SKIP_USER) == nullptr && fileExistsNormalised(w)) ? 1 : 0;
    case 3:
        // A missing file is an error with -1, which keeps it apart from 0, an existing file that
        // can't be written.
        if (!fileExistsNormalised(w)) {
            errorRecord(kFileDevice, kFileErrorNotFound);
            return -1;
        }
        return internalLookup(w, RESOLVE_QUIET | RESOLVE_WRITE) != nullptr ? 1 : 0;
    case 4: {
        DriveRecord *d = vfsResolveNormalisedPath(w, 0, kFileDevice);
        if (d == nullptr)
            return -1;
        int64_t size;
        if (d->driver->op(kOpSize) != nullptr) {
            size = vfsCallDriver(d, kOpSize, -1, arg(w));
            if (size == -1)
                errorRecord(kFileDevice, kFileErrorFailed);
        } else {
            // Without a size operation the file is opened and measured by seeking. This needs a
            // free record and can be refused by the same-file guard when a writer has the path
            // open.
            size = -1;
            int32_t h = vfsOpenFile(w, "rb");
            if (h != 0) {
                size = vfsGetOpenFileSize(h);
                vfsCloseHandle(h);
            }
        }
        if (size == -1)
            errorRecord(kFileDevice, kFileErrorNotFound);
        return size;
    }
    case 5:
        return modifiedTimeNormalised(w);
    case 6:
    case 8: {
        DriveRecord *d = vfsResolveNormalisedPath(w, RESOLVE_DIRECTORY, kFileDevice);
        // With no drive these two properties give 0, not the -1 used by the others. The space is
        // returned in full, without the 32-bit cap of volumeSpace.
        if (d == nullptr)
            return 0;
        return vfsCallDriver(d, property == 6 ? kOpFreeSpace : kOpTotalSpace, 0, arg(w));
    }
    default:
        errorRecord(kFileDevice, kFileErrorParameter);
        return -1;
    }
}

char *qorFileGetFileString(const char *path, int32_t property, char *output, int32_t size) {
    if (path == nullptr || output == nullptr) {
        errorRecord(kFileDevice, kFileErrorParameter, kSeveritySevere);
        return nullptr;
    }
    if (size <= 0) {
        errorRecord(kFileDevice, kFileErrorParameter);
        return nullptr;
    }
    char w[kPathBufferSize];
    if (vfsCheckPath(w, path, kFileDevice))
        return nullptr;
    if (property == 7) {
        DriveRecord *d = vfsResolveNormalisedPath(w, 0, kFileDevice);
        if (d == nullptr)
            return nullptr;
        // Drives served by the application share the name "user" instead of showing their own
        // prefix.
        strCopyBounded(output, d->driver->callsApplication ? "user" : d->prefix, static_cast<size_t>(size));
        return output;
    }
    if (property == 9) {
        // Files are tried first; only when that fails is the path looked up as a directory.
        if (!fileExistsNormalised(w)) {
            vfsFlushAll();
            if (internalLookup(w, RESOLVE_QUIET | RESOLVE_DIRECTORY) == nullptr) {
                errorRecord(kFileDevice, kFileErrorNotFound);
                return nullptr;
            }
        }
        // The tests above only tell that the path exists, so the drive is looked up again, in the
        // same order of file and then directory.
        DriveRecord *d = internalLookup(w, RESOLVE_QUIET);
        if (d == nullptr)
            d = internalLookup(w, RESOLVE_QUIET | RESOLVE_DIRECTORY);
        char mapped[kMappedPathSize];
        if (d == nullptr || vfsDriverMapPath(d, w, mapped) != 0) {
            errorRecord(kFileDevice, kFileErrorParameter);
            return nullptr;
        }
        // A native path is handed to system services: one cut to the output would name another file.
        if (strLength(mapped) >= static_cast<size_t>(size)) {
            strCopyBounded(output, " <invalid path>", static_cast<size_t>(size));
            errorRecord(kFileDevice, kFileErrorPath);
            return nullptr;
        }
        // The length test above guarantees that this copy fits together with its terminator.
        strCopy(output, mapped);
        return output;
    }
    errorRecord(kFileDevice, kFileErrorParameter);
    return nullptr;
}

int64_t qorFileGetDriveFreeSpace(int32_t slot) {
    if (slot < 0 || slot >= kDriveCount)
        return 0;
    // Asks the native file system about the slot's root folder without going through the drive's
    // driver. A bad slot or a missing root gives 0 and records no error.
    const char *root = vfsGetDriveRootPath(slot);
    if (root == nullptr)
        return 0;
    return nativeFreeSpace(root);
}

// The application's names are the list's numbers.
#define QOR_FILE_INT(id, Name, source) static_assert(QOR_FILE_INT_##Name == (id));
#include "fs/file_property_list.h"

int32_t qorFileGetInt(int32_t property) {
    // The cases come from the same list as the number checks above, so a property added there is
    // answered here without a case written by hand. Entries without a name answer by number alone.
    switch (property) {
#define QOR_FILE_INT(id, Name, source)                                                                                 \
    case id:                                                                                                           \
        return source;
#define QOR_FILE_INT_UNNAMED(id, source)                                                                               \
    case id:                                                                                                           \
        return source;
#include "fs/file_property_list.h"
    default:
        errorRecord(kFileDevice, kFileErrorParameter);
        return -1;
    }
}

} // extern "C"
