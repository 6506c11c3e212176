#include "fs/vfs_drives.h"

#include "core/api/api_errors.h"
#include "core/api/api_module_state.h"
#include "core/api/api_thread_state.h"
#include "core/config/config_read.h"
#include "core/events/event_callbacks.h"
#include "core/text/str_format.h"
#include "core/text/str_util.h"
#include "fs/file_handles.h"
#include "fs/known_folders_driver.h"
#include "fs/memory_driver.h"
#include "fs/native_driver.h"
#include "fs/user_driver.h"
#include "fs/vfs_path.h"

namespace {

FileModuleState gFileState; // guarded by the API lock

bool isRawPrefixExact(const char *path) { return strCompareN(path, "raw://", 6) == 0; }

bool opTest(DriveRecord *drive, int slot, const char *path) {
    return vfsCallDriver(drive, slot, 0, reinterpret_cast<intptr_t>(path)) != 0;
}

// A data-directory prefix must stay inside the drive it is joined to.
bool escapesRoot(const char *normalised) {
    return (normalised[0] == '.' && normalised[1] == '.' && (normalised[2] == '\0' || normalised[2] == '/')) ||
           (normalised[0] != '\0' && normalised[1] == ':');
}

} // namespace

FileModuleState &vfsState() { return gFileState; }

int64_t vfsCallDriver(DriveRecord *drive, int slot, int64_t defaultResult, intptr_t a, intptr_t b, intptr_t c,
                      intptr_t d) {
    if (drive == nullptr || !drive->mounted) {
        errorRecord(kFileDevice, kFileErrorUnmounted, kSeveritySevere);
        return defaultResult;
    }
    if (drive->driver == nullptr)
        return defaultResult;
    DriverOp op = drive->driver->op(slot);
    if (op == nullptr)
        return defaultResult;
    // An application's file system is application code: it runs with the API lock released.
    if (drive->driver->callsApplication)
        return callbackInvokeApplication(op, drive, a, b, c, d);
    return op(drive, a, b, c, d);
}

bool vfsCheckPath(char *work, const char *path, uint32_t errorDevice) {
    if (path == nullptr) {
        errorRecord(errorDevice, kFileErrorParameter, kSeveritySevere);
        return true;
    }
    const bool raw = isRawPrefixExact(path);
    const size_t limit = raw ? 255 : kPathBufferSize - 1;
    if (strLengthN(path, limit + 1) > limit) {
        errorRecord(errorDevice, kFileErrorPath, kSeverityNormal);
        return true;
    }
    if (work != nullptr) {
        strCopyBounded(work, path, kPathBufferSize);
        if (!raw)
            vfsNormalisePath(work);
    }
    return false;
}

void vfsNormalisePath(char *path) {
    pathNormalise(path);
    while (path[0] == '/' && path[1] != '\0')
        memMove(path, path + 1, strLength(path + 1) + 1);
}

int vfsFindDriveByPrefix(const char *path) {
    if (path == nullptr)
        return -1;
    for (int slot = 0; slot <= kLastPrefixedDrive; ++slot) {
        const DriveRecord &d = gFileState.drives[slot];
        size_t n = strLength(d.prefix);
        if (d.mounted && n > 0 && strCompareNoCaseN(path, d.prefix, n) == 0)
            return slot;
    }
    return -1;
}

DriveRecord *vfsResolvePath(const char *path, uint32_t flags, uint32_t errorDevice) {
    DriveRecord *drives = gFileState.drives;
    if (vfsFindDriveByPrefix(path) == kDriveRaw) {
        DriveRecord *raw = &drives[kDriveRaw];
        if (!(flags & RESOLVE_DIRECTORY))
            return raw;
        return opTest(raw, kOpDirectoryExists, path) ? raw : nullptr;
    }
    char w[kPathBufferSize];
    if (vfsCheckPath(w, path, errorDevice))
        return nullptr;
    const bool unprefixed = !pathHasScheme(path);

    char parent[kPathBufferSize + 2] = "";
    if (flags & (RESOLVE_PARENT | RESOLVE_WRITE)) {
        pathDirectoryPart(w, parent);
        size_t n = strLength(parent);
        if (n == 0) {
            strCopy(parent, "/");
        } else if (parent[n - 1] == ':') {
            strConcat(parent, "//");
        }
    }

    DriveRecord *ram = &drives[kDriveRam];
    if ((flags & RESOLVE_WRITE) && unprefixed && !(flags & RESOLVE_NO_COPY_UP) && ram->mounted) {
        if (!opTest(ram, kOpDirectoryExists, parent)) {
            for (int slot = kLastUserDrive; slot >= 0; --slot) {
                if (drives[slot].mounted && opTest(&drives[slot], kOpDirectoryExists, parent)) {
                    vfsMakeDirectories(parent, ram);
                    break;
                }
            }
        }
        if (!opTest(ram, kOpFileExists, w)) {
            for (int slot = kLastUserDrive; slot >= 0; --slot) {
                if (drives[slot].mounted && opTest(&drives[slot], kOpFileExists, w)) {
                    vfsCopyUp(w);
                    break;
                }
            }
        }
    }

    DriveRecord *found = nullptr;
    for (int slot = kLastUserDrive; slot >= 0 && found == nullptr; --slot) {
        DriveRecord *d = &drives[slot];
        if (slot == kDriveRaw || !d->mounted || d->driver == nullptr)
            continue;
        if ((flags & RESOLVE_SKIP_USER) && d->driver->callsApplication)
            continue;
        if ((flags & RESOLVE_WRITE) && unprefixed && slot != kDriveRam)
            continue;
        bool hit;
        if (flags & RESOLVE_PARENT) {
            hit = d->driver->op(kOpDirectoryExists) != nullptr && opTest(d, kOpDirectoryExists, parent);
        } else if (flags & RESOLVE_FILE_OR_DIRECTORY) {
            hit = opTest(d, kOpDirectoryExists, w) || opTest(d, kOpFileExists, w);
        } else if (flags & RESOLVE_DIRECTORY) {
            hit = opTest(d, kOpDirectoryExists, w);
        } else {
            hit = opTest(d, kOpFileExists, w);
        }
        if (hit)
            found = d;
    }
    if (found == nullptr) {
        if (!(flags & RESOLVE_QUIET))
            errorRecord(errorDevice, kFileErrorNotFound, kSeverityNormal);
        return nullptr;
    }
    if ((flags & RESOLVE_WRITE) && found->readOnly) {
        if (!(flags & RESOLVE_QUIET))
            errorRecord(errorDevice, kFileErrorDenied, kSeverityNormal);
        return nullptr;
    }
    return found;
}

int vfsDriverMapPath(DriveRecord *drive, const char *path, char *output) {
    if (drive == nullptr || path == nullptr)
        return 1;
    const int slot = drive->index;
    if (slot == kDriveRaw) {
        strCopyBounded(output, pathHasScheme(path) && strLength(path) >= 6 ? path + 6 : path, kMappedPathSize);
        return 0;
    }
    if ((pathHasScheme(path) || slot > kDriveCache) && vfsFindDriveByPrefix(path) != slot)
        return 1;
    return vfsMapNativePath(output, path, slot, kMappedPathSize, kFileDevice);
}

int vfsMapNativePath(char *output, const char *path, int slot, size_t outputSize, uint32_t errorDevice) {
    if (path == nullptr || path[0] == '\0') {
        errorRecord(errorDevice, kFileErrorParameter, kSeveritySevere);
        return 1;
    }
    if (slot == kDriveRaw) {
        strCopyBounded(output, strLength(path) >= 6 ? path + 6 : "", outputSize);
        return 0;
    }
    if (strLengthN(path, kPathBufferSize) >= static_cast<size_t>(kPathBufferSize)) {
        errorRecord(errorDevice, kFileErrorPath, kSeveritySevere);
        return 1;
    }
    char rel[kPathBufferSize];
    strCopyBounded(rel, path, sizeof rel);
    pathStripScheme(rel);
    pathNormalise(rel);
    if ((rel[0] == '.' || rel[0] == '/') && rel[1] == '\0')
        rel[0] = '\0';
    if (escapesRoot(rel)) {
        strCopyBounded(output, " <invalid path>", outputSize);
        errorRecord(errorDevice, kFileErrorPath, kSeverityNormal);
        return 1;
    }
    const char *root = vfsGetDriveRootPath(slot);
    if (root == nullptr) {
        errorRecord(errorDevice, kFileErrorNoRoot, kSeverityNormal);
        return 1;
    }
    strCopyBounded(output, root, outputSize);
    if ((slot == kDriveRom || slot == kDriveRam) && gFileState.dataPrefix[0] != '\0') {
        pathJoin(output, gFileState.dataPrefix, outputSize);
    }
    pathJoin(output, rel, outputSize);
    for (char *p = output; *p; ++p) {
        if (*p == '/')
            *p = '\\';
    }
    return 0;
}

int vfsGetNativePath(char *output, const char *path, int32_t mode, size_t outputSize, uint32_t errorDevice) {
    uint32_t flags = mode == kFileModeR ? RESOLVE_SKIP_USER : (RESOLVE_WRITE | RESOLVE_SKIP_USER | RESOLVE_PARENT);
    DriveRecord *drive = vfsResolvePath(path, flags, errorDevice);
    if (drive == nullptr)
        return 1;
    return vfsMapNativePath(output, path, drive->index, outputSize, errorDevice);
}

const char *vfsGetDriveRootPath(int slot) {
    if (slot < 0 || slot >= kDriveCount)
        return nullptr;
    if (slot == kDriveRaw)
        return "";
    const DriveRecord &d = gFileState.drives[slot];
    if (!d.mounted || d.driver == nullptr || d.driver->kind != FILE_DRIVER_NATIVE)
        return nullptr;
    return d.root;
}

int vfsMountDrive(const DriveRecord *record, int slot) {
    if (slot < 0 || slot >= kDriveCount)
        return 1;
    DriveRecord &d = gFileState.drives[slot];
    if (d.mounted) {
        errorRecord(kFileDevice, kFileErrorTooMany, kSeverityNormal);
        return 1;
    }
    d = *record;
    d.mounted = 1;
    d.index = slot;
    return 0;
}

void vfsMountNativeDrive(int slot, bool writable) {
    DriveRecord r = gFileState.drives[slot];
    r.mounted = 0;
    r.readOnly = writable ? 0 : 1;
    r.driver = &gFileState.nativeOps;
    vfsMountDrive(&r, slot);
}

void vfsSetDriveRoot(const char *prefix, const char *root) {
    if (prefix == nullptr)
        return;
    for (int slot = 0; slot <= kDriveCache; ++slot) {
        DriveRecord &d = gFileState.drives[slot];
        if (d.prefix[0] == '\0' || strCompareNoCase(d.prefix, prefix) != 0)
            continue;
        if (root == nullptr) {
            vfsUnmountDrive(slot);
        } else {
            strCopyBounded(d.root, root, kDriveRootSize);
            vfsMountNativeDrive(slot, slot != kDriveRom);
        }
        return;
    }
}

int vfsUnmountDrive(int slot) {
    if (slot < 0 || slot >= kDriveCount || !gFileState.drives[slot].mounted)
        return 1;
    DriveRecord *drive = &gFileState.drives[slot];
    vfsCloseFilesOnDrive(drive);
    char prefix[kDrivePrefixSize];
    strCopyBounded(prefix, drive->prefix, sizeof prefix);
    memZero(drive, sizeof *drive);
    // The fixed slots keep their prefixes, so a later root can still find them.
    if (slot <= kDriveCache)
        strCopyBounded(drive->prefix, prefix, sizeof drive->prefix);
    return 0;
}

int vfsMountExtraDrive(const char *root, const char *prefix) {
    if (root == nullptr || prefix == nullptr)
        return 1;
    // A prefix that does not fit its field is refused rather than cut, so it cannot alias another drive.
    if (strLength(prefix) >= static_cast<size_t>(kDrivePrefixSize) || prefix[0] == '\0')
        return 1;
    for (int slot = kFirstExtraDrive; slot <= kLastExtraDrive; ++slot) {
        DriveRecord &d = gFileState.drives[slot];
        if (d.mounted)
            continue;
        strCopyBounded(d.prefix, prefix, sizeof d.prefix);
        strCopyBounded(d.root, root, sizeof d.root);
        if (!nativeDirectoryExists(root))
            return 1;
        vfsMountNativeDrive(slot, true);
        return 0;
    }
    return 1;
}

void vfsUnmountExtraDrive(const char *prefix) {
    if (prefix == nullptr)
        return;
    for (int slot = kFirstExtraDrive; slot <= kLastExtraDrive; ++slot) {
        DriveRecord &d = gFileState.drives[slot];
        if (strCompare(d.prefix, prefix) != 0)
            continue;
        if (d.mounted) {
            vfsUnmountDrive(slot);
        }
        d.prefix[0] = '\0';
        return;
    }
}

int64_t vfsMakeDirectories(const char *path, DriveRecord *drive) {
    if (opTest(drive, kOpDirectoryExists, path))
        return 0;
    ErrorInternalSection internal;
    char work[kPathBufferSize + 2];
    strCopyBounded(work, path, sizeof work);
    vfsNormalisePath(work);
    char *scheme = strFindString(work, "://");
    char *p = scheme ? scheme + 3 : work;
    int64_t result = 1;
    for (; *p; ++p) {
        if (*p != '/')
            continue;
        *p = '\0';
        vfsCallDriver(drive, kOpMakeDirectory, 1, reinterpret_cast<intptr_t>(work));
        *p = '/';
    }
    result = vfsCallDriver(drive, kOpMakeDirectory, 1, reinterpret_cast<intptr_t>(work));
    return result;
}

int vfsCopyUp(const char *path) {
    ErrorInternalSection internal;
    char target[kPathBufferSize + 8];
    char source[kPathBufferSize + 8];
    strFormatN(target, sizeof target, "ram://%s", path);
    strFormatN(source, sizeof source, "rom://%s", path);
    int32_t out = vfsOpenFile(target, "wb");
    int32_t in = out ? vfsOpenFile(source, "rb") : 0;
    if (out == 0 || in == 0) {
        if (out)
            vfsCloseHandle(out);
        return 1;
    }
    int64_t size = vfsGetOpenFileSize(in);
    int64_t copied = 0;
    bool shortWrite = false;
    uint8_t chunk[256];
    for (;;) {
        int64_t got = vfsReadHandle(in, chunk, sizeof chunk);
        if (got > 0) {
            int64_t wrote = vfsWriteHandle(out, chunk, got);
            if (wrote != got)
                shortWrite = true;
            copied += wrote;
        }
        if (got != static_cast<int64_t>(sizeof chunk) || shortWrite)
            break;
    }
    vfsCloseHandle(in);
    vfsCloseHandle(out);
    return (shortWrite || copied != size) ? 1 : 0;
}

void vfsSetDataPrefix(const char *path) {
    char work[kPathBufferSize];
    if (vfsCheckPath(work, path, kFileDevice))
        return;
    if (escapesRoot(work)) {
        errorRecord(kFileDevice, kFileErrorPath, kSeverityNormal);
        return;
    }
    strCopyBounded(gFileState.dataPrefix, work, sizeof gFileState.dataPrefix);
}

void vfsSetUpExtraDrives() {
    for (int n = 0;; ++n) {
        char key[64];
        char id[kConfigStringSize];
        char root[kConfigStringSize];
        strFormatN(key, sizeof key, "FileExtraDrive%dID", n);
        if (configGetString(key, id) != 0)
            break;
        strFormatN(key, sizeof key, "FileExtraDrive%dPrefix", n);
        if (configGetString(key, root) != 0)
            break;
        vfsMountExtraDrive(root, id);
    }
    if (configGetBoolDefault("DataDirIsRAM", false)) {
        char romRoot[kDriveRootSize];
        const char *r = vfsGetDriveRootPath(kDriveRom);
        strCopyBounded(romRoot, r ? r : "", sizeof romRoot);
        if (r != nullptr) {
            vfsSetDriveRoot("ram://", romRoot);
            vfsSetDriveRoot("rom://", nullptr);
        }
    }
    const char *ramRoot = vfsGetDriveRootPath(kDriveRam);
    if (ramRoot != nullptr && ramRoot[0] != '\0' && !nativeDirectoryExists(ramRoot))
        nativeCreateDirectory(ramRoot);
}

int32_t vfsModuleStart() {
    moduleStateClaim(kFileStateBlock, &gFileState, sizeof gFileState);
    vfsInitNativeDriver();
    vfsMountNativeDrive(kDriveRaw, true);
    vfsInitMemoryDriver();
    vfsInitUserDriver();
    vfsInitKnownFoldersDriver();
    return 0;
}

void vfsModuleStop() { vfsTerminate(); }
