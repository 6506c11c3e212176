#include "fs/vfs_drives.h"

#include "core/api/api_errors.h"
#include "core/api/api_module_state.h"
#include "core/api/api_thread_state.h"
#include "core/config/config_settings.h"
#include "core/events/event_callbacks.h"
#include "core/text/str_format.h"
#include "core/text/str_util.h"
#include "fs/file_handles.h"
#include "fs/file_replace.h"
#include "fs/known_folders_driver.h"
#include "fs/memory_driver.h"
#include "fs/native_driver.h"
#include "fs/user_driver.h"
#include "fs/vfs_drives_testing.h"
#include "fs/vfs_internal.h"
#include "fs/vfs_path.h"

namespace {

FileModuleState gFileState; // guarded by the API lock

bool isRawPrefixExact(const char *path) { return strCompareN(path, "raw://", 6) == 0; }

bool opTest(DriveRecord *drive, int slot, const char *path) {
    return vfsCallDriver(drive, slot, 0, reinterpret_cast<intptr_t>(path)) != 0;
}

// Whether a normalised drive-relative text would leave the directory it is joined to: a drive letter
// (an absolute path), or a ".." part anywhere. After the one normalisation a ".." survives only at the
// start ("../x"), after a drive letter, or at the end when trailing blanks hid it from the folding ("x/.. "
// becomes "x/.."); none of them is a name inside the root.
bool escapesRoot(const char *normalised) {
    if (normalised[0] != '\0' && normalised[1] == ':')
        return true;
    for (const char *part = normalised; *part != '\0';) {
        const char *end = part;
        while (*end != '\0' && *end != '/')
            ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.')
            return true;
        part = *end == '/' ? end + 1 : end;
    }
    return false;
}

// The text after the first "://", or the whole text: what a drive's root has the path joined to.
const char *afterScheme(const char *path) {
    const char *scheme = strFindString(path, "://");
    return scheme != nullptr ? scheme + 3 : path;
}

// Fails a mapping whose result would not be a path inside the drive.
int invalidPath(char *output, size_t outputSize, uint32_t errorDevice) {
    strCopyBounded(output, " <invalid path>", outputSize);
    errorRecord(errorDevice, kFileErrorPath, kSeverityNormal);
    return 1;
}

// Driver operations whose first argument (and, for rename, second) is a path.
bool opTakesPath(int slot) {
    switch (slot) {
    case kOpOpen:
    case kOpFindFirst:
    case kOpRemove:
    case kOpMakeDirectory:
    case kOpRemoveDirectory:
    case kOpDirectoryExists:
    case kOpTruncate:
    case kOpModifiedTime:
    case kOpFileExists:
    case kOpRename:
    case kOpSize:
    case kOpFreeSpace:
    case kOpTotalSpace:
        return true;
    default:
        return false;
    }
}

// The argument a native drive is handed for a path: its drive-relative text, or null when the drive does
// not serve the path (the operation then gives its default).
intptr_t nativePathArgument(const DriveRecord *drive, intptr_t path) {
    const char *relative = vfsDriveRelativePath(drive, reinterpret_cast<const char *>(path));
    return reinterpret_cast<intptr_t>(relative);
}

DriveRecord *resolveRaw(const char *path, uint32_t flags) {
    DriveRecord *raw = &gFileState.drives[kDriveRaw];
    if (!(flags & RESOLVE_DIRECTORY))
        return raw;
    return opTest(raw, kOpDirectoryExists, path) ? raw : nullptr;
}

} // namespace

FileModuleState &vfsState() { return gFileState; }

DriveRecord *vfsDriveForTesting(int slot) { return &gFileState.drives[slot]; }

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
    // The native driver works on drive-relative text: the path the entry checked and normalised once, with
    // the drive's prefix taken off.
    if (drive->driver->kind == FILE_DRIVER_NATIVE && opTakesPath(slot)) {
        a = nativePathArgument(drive, a);
        if (slot == kOpRename)
            b = nativePathArgument(drive, b);
    }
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
    if (vfsFindDriveByPrefix(path) == kDriveRaw)
        return resolveRaw(path, flags);
    char w[kPathBufferSize];
    if (vfsCheckPath(w, path, errorDevice))
        return nullptr;
    return vfsResolveNormalisedPath(w, flags, errorDevice);
}

DriveRecord *vfsResolveNormalisedPath(const char *w, uint32_t flags, uint32_t errorDevice) {
    DriveRecord *drives = gFileState.drives;
    if (vfsFindDriveByPrefix(w) == kDriveRaw)
        return resolveRaw(w, flags);
    // Normalisation keeps the first "://" where it is, so the checked text tells prefixed paths apart.
    const bool unprefixed = !pathHasScheme(w);

    char parent[kPathBufferSize + 2] = "";
    if (flags & (RESOLVE_PARENT | RESOLVE_WRITE)) {
        pathDirectoryPart(w, parent);
        size_t n = strLength(parent);
        if (n == 0) {
            strCopy(parent, "/");
        } else if (parent[n - 1] == ':' && !unprefixed) {
            // 'ram://b.txt' has the parent "ram://". The parent of an unprefixed 'ex:/x' stays "ex:": with
            // "//" it would name the root of the drive ex:// instead of a folder of ram://.
            strConcat(parent, "//");
        }
    }

    DriveRecord *ram = &drives[kDriveRam];
    // As in the search below, raw:// is not asked about an unprefixed path: its text would be a native path
    // relative to the working directory, outside every drive.
    if ((flags & RESOLVE_WRITE) && unprefixed && !(flags & RESOLVE_NO_COPY_UP) && ram->mounted) {
        if (!opTest(ram, kOpDirectoryExists, parent)) {
            for (int slot = kLastUserDrive; slot >= 0; --slot) {
                if (slot != kDriveRaw && drives[slot].mounted && opTest(&drives[slot], kOpDirectoryExists, parent)) {
                    vfsMakeDirectories(parent, ram);
                    break;
                }
            }
        }
        if (!opTest(ram, kOpFileExists, w)) {
            for (int slot = kLastUserDrive; slot >= 0; --slot) {
                if (slot != kDriveRaw && drives[slot].mounted && opTest(&drives[slot], kOpFileExists, w)) {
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

const char *vfsDriveRelativePath(const DriveRecord *drive, const char *path) {
    if (drive == nullptr || path == nullptr)
        return nullptr;
    const int slot = drive->index;
    if (slot == kDriveRaw)
        return pathHasScheme(path) && strLength(path) >= 6 ? path + 6 : path;
    // A fixed drive serves unprefixed paths and its own prefix; an extra drive only its own prefix.
    if ((pathHasScheme(path) || slot > kDriveCache) && vfsFindDriveByPrefix(path) != slot)
        return nullptr;
    return afterScheme(path);
}

int vfsDriverMapPath(DriveRecord *drive, const char *path, char *output) {
    const char *relative = vfsDriveRelativePath(drive, path);
    if (relative == nullptr)
        return 1;
    return vfsJoinNativePath(output, relative, drive->index, kMappedPathSize, kFileDevice);
}

int vfsJoinNativePath(char *output, const char *relative, int slot, size_t outputSize, uint32_t errorDevice) {
    if (output == nullptr || relative == nullptr || outputSize == 0)
        return 1;
    // Nothing is cut: a native path that does not fit the output would name another file, or the root's
    // parent when the cut leaves "<root>\..".
    if (slot == kDriveRaw) {
        if (strLength(relative) >= outputSize)
            return invalidPath(output, outputSize, errorDevice);
        strCopy(output, relative);
        return 0;
    }
    if ((relative[0] == '.' || relative[0] == '/') && relative[1] == '\0')
        relative = "";
    if (escapesRoot(relative))
        return invalidPath(output, outputSize, errorDevice);
    const char *root = vfsGetDriveRootPath(slot);
    if (root == nullptr) {
        errorRecord(errorDevice, kFileErrorNoRoot, kSeverityNormal);
        return 1;
    }
    char joined[kDriveRootSize + 2 * kPathBufferSize + 2];
    strCopyBounded(joined, root, sizeof joined);
    if ((slot == kDriveRom || slot == kDriveRam) && gFileState.dataPrefix[0] != '\0')
        pathJoin(joined, gFileState.dataPrefix, sizeof joined);
    pathJoin(joined, relative, sizeof joined);
    if (strLength(joined) >= outputSize)
        return invalidPath(output, outputSize, errorDevice);
    strCopy(output, joined);
    for (char *p = output; *p; ++p) {
        if (*p == '/')
            *p = '\\';
    }
    return 0;
}

int vfsMapNativePath(char *output, const char *path, int slot, size_t outputSize, uint32_t errorDevice) {
    if (path == nullptr || path[0] == '\0') {
        errorRecord(errorDevice, kFileErrorParameter, kSeveritySevere);
        return 1;
    }
    if (slot == kDriveRaw)
        return vfsJoinNativePath(output, strLength(path) >= 6 ? path + 6 : "", slot, outputSize, errorDevice);
    if (strLengthN(path, kPathBufferSize) >= static_cast<size_t>(kPathBufferSize)) {
        errorRecord(errorDevice, kFileErrorPath, kSeveritySevere);
        return 1;
    }
    // The normalisation of the entries, once; the text after the first "://" is then a plain drive-relative
    // path, in which a further "://" is an ordinary part of a name.
    char w[kPathBufferSize];
    strCopyBounded(w, path, sizeof w);
    vfsNormalisePath(w);
    return vfsJoinNativePath(output, afterScheme(w), slot, outputSize, errorDevice);
}

int vfsGetNativePath(char *output, const char *path, int32_t mode, size_t outputSize, uint32_t errorDevice) {
    uint32_t flags = mode == kFileModeR ? RESOLVE_SKIP_USER : (RESOLVE_WRITE | RESOLVE_SKIP_USER | RESOLVE_PARENT);
    // The text that is resolved is the text that is mapped.
    char w[kPathBufferSize];
    if (vfsCheckPath(w, path, errorDevice))
        return 1;
    DriveRecord *drive = vfsResolveNormalisedPath(w, flags, errorDevice);
    if (drive == nullptr)
        return 1;
    if (drive->driver == nullptr || drive->driver->kind != FILE_DRIVER_NATIVE) {
        errorRecord(errorDevice, kFileErrorNoRoot, kSeverityNormal);
        return 1;
    }
    const char *relative = vfsDriveRelativePath(drive, w);
    if (relative == nullptr)
        return 1;
    return vfsJoinNativePath(output, relative, drive->index, outputSize, errorDevice);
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
        } else if (strLengthN(root, kDriveRootSize) < static_cast<size_t>(kDriveRootSize)) {
            strCopy(d.root, root);
            vfsMountNativeDrive(slot, slot != kDriveRom);
        }
        // A root that does not fit its field is refused: cut, it would name another directory.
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
    // So is a root that does not fit: cut, it would name another directory.
    if (strLengthN(root, kDriveRootSize) >= static_cast<size_t>(kDriveRootSize))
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
    // The path is the parent of a checked path, already normalised: it is not normalised a second time.
    char work[kPathBufferSize + 2];
    strCopyBounded(work, path, sizeof work);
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
    // The copy takes the place of no file until it is whole: a copy cut short would shadow the package's file.
    FileReplacement out(target);
    int32_t in = out.ok() ? vfsOpenFile(source, "rb") : 0;
    if (in == 0)
        return 1;
    int64_t size = vfsGetOpenFileSize(in);
    int64_t copied = 0;
    bool shortWrite = false;
    uint8_t chunk[8192];
    for (;;) {
        int64_t got = vfsReadHandle(in, chunk, sizeof chunk);
        if (got > 0) {
            if (!out.write(chunk, got))
                shortWrite = true;
            else
                copied += got;
        }
        if (got != static_cast<int64_t>(sizeof chunk) || shortWrite)
            break;
    }
    vfsCloseHandle(in);
    if (shortWrite || copied != size)
        return 1;
    return out.commit() ? 0 : 1;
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
        char id[kConfigStringSize];
        char root[kConfigStringSize];
        if (!configFindInSeries(qor::setting::FileExtraDriveId, n, id))
            break;
        if (!configFindInSeries(qor::setting::FileExtraDrivePrefix, n, root))
            break;
        vfsMountExtraDrive(root, id);
    }
    if (configRead(qor::setting::DataDirIsRAM)) {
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
