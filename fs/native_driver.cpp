#include "fs/native_driver.h"

#include "core/api/api_errors.h"
#include "core/memory/memory_system_alloc.h"
#include "core/text/str_util.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_internal.h"
#include "fs/vfs_path.h"
#include "platform/storage/folders.h"
#include "platform/win32/code_page.h"
#include "platform/win32/files.h"
#include "platform/win32/files_beneath.h"
#include "platform/win32/find.h"
#include "platform/win32/handle_table.h"

namespace {

// The position in this table is the drive's slot: vfsInitNativeDriver copies entry i into drive i,
// so reordering the entries would give drives each other's prefixes.
constexpr const char *kFixedPrefixes[6] = {"rom://", "ram://", "rst://", "raw://", "tmp://", "cache://"};
// Milliseconds from the start of 1601, where Windows file times begin, to the start of 1970.
constexpr int64_t kUnixEpochMs = 11644473600000LL;
constexpr int kFindPathLimit = 255;

// A search runs one entry ahead: data holds the entry that the next opFindNext will hand out, and
// exhausted says that no such entry is left.
struct SearchRecord {
    HANDLE handle;
    WIN32_FIND_DATAW data;
    bool exhausted;
};

// Joins the drive-relative path to the drive's root; false when the drive does not serve the path (the
// file layer hands a null path then) or the native path would leave the root or not fit.
bool nativePath(DriveRecord *drive, intptr_t path, char *mapped) {
    const char *relative = reinterpret_cast<const char *>(path);
    if (drive == nullptr || relative == nullptr)
        return false;
    return vfsJoinNativePath(mapped, relative, drive->index, kMappedPathSize, kFileDevice) == 0;
}

// A drive's file as the system calls take it. raw:// names native paths by design: its path is the native
// path itself. Every other drive hands the system its root and the path beneath it, and the system looks
// that path up from the root without ever leaving it, so a link inside the root cannot lead a call
// elsewhere (files_beneath.h).
struct NativeTarget {
    WCHAR root[kPathBufferSize]; // empty for raw://
    WCHAR path[kPathBufferSize];
    bool confined() const noexcept { return root[0] != 0; }
};

bool widen(const char *narrow, WCHAR *wide) {
    // The length -1 converts the terminator too, and a path that does not fit the wide buffer
    // makes the call return 0, so it is refused and not cut short.
    return MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, kPathBufferSize) != 0;
}

// The target of a native path that vfsJoinNativePath made for the drive: that path starts with the drive's
// root as it is stored, and the rest is the path beneath it ("." for the root itself).
bool splitTarget(DriveRecord *drive, const char *mapped, NativeTarget &target) {
    if (drive->index == kDriveRaw) {
        target.root[0] = 0;
        return widen(mapped, target.path);
    }
    const char *root = vfsGetDriveRootPath(drive->index);
    const size_t rootLength = root != nullptr ? strLength(root) : 0;
    // A path shorter than the root cannot start with it, and stepping over the root's length would
    // run past the terminator.
    if (strLength(mapped) < rootLength)
        return false;
    const char *beneath = mapped + rootLength;
    // With root C:\app, the path C:\app\save\a.txt leaves save\a.txt once the separator is
    // skipped. C:\app alone leaves nothing and becomes "." below.
    while (*beneath == '\\' || *beneath == '/')
        ++beneath;
    return widen(rootLength > 0 ? root : ".", target.root) && widen(*beneath != '\0' ? beneath : ".", target.path);
}

// With a suffix (a search pattern) the whole native path must fit 255 characters.
bool nativeTarget(DriveRecord *drive, intptr_t path, NativeTarget &target, const char *suffix = nullptr) {
    char mapped[kMappedPathSize];
    if (!nativePath(drive, path, mapped))
        return false;
    if (suffix != nullptr) {
        // For the search pattern of two characters, a mapped path of 253 characters just fits (253
        // + 2 = 255) and one of 254 is refused.
        if (strLength(mapped) + strLength(suffix) > static_cast<size_t>(kFindPathLimit))
            return false;
        strConcat(mapped, suffix);
    }
    return splitTarget(drive, mapped, target);
}

// A path whose lookup would have left the drive's root (through a link) is refused as the mapping refuses
// one that leaves it lexically: error 11, and the operation's default result.
bool refusedBeneath() {
    // This reads the thread's last error, so it must run straight after the failed call, before
    // anything else can change it. When it returns false it has called nothing more, and the
    // caller can still read the same error.
    if (GetLastError() != ERROR_BAD_PATHNAME)
        return false;
    errorRecord(kFileDevice, kFileErrorPath, kSeverityNormal);
    return true;
}

// Only a lookup that would leave the root is recorded as an error here. Other failures just come
// back as INVALID_HANDLE_VALUE, which callers must test for, as it is not null.
HANDLE createFile(const NativeTarget &t, DWORD access, DWORD share, DWORD disposition,
                  CREATEFILE2_EXTENDED_PARAMETERS *parameters) {
    HANDLE h = t.confined() ? CreateFile2Beneath(t.root, t.path, access, share, disposition, parameters)
                            : CreateFile2(t.path, access, share, disposition, parameters);
    if (h == INVALID_HANDLE_VALUE)
        refusedBeneath();
    return h;
}

bool getAttributes(const NativeTarget &t, WIN32_FILE_ATTRIBUTE_DATA *data) {
    if (t.confined() ? GetFileAttributesExBeneathW(t.root, t.path, GetFileExInfoStandard, data)
                     : GetFileAttributesExW(t.path, GetFileExInfoStandard, data))
        return true;
    refusedBeneath();
    return false;
}

NativeFileRecord *recordOf(intptr_t handle) { return reinterpret_cast<NativeFileRecord *>(handle); }

bool validRecord(NativeFileRecord *r) {
    // The pool lookup comes before the handle tests because it only needs the pointer's value: a
    // pointer from outside the pool is turned away before r->handle is read through it.
    return r != nullptr && vfsState().nativeFiles.indexOf(r) >= 0 && r->handle != nullptr &&
           r->handle != INVALID_HANDLE_VALUE;
}

void freeRecord(NativeFileRecord *r) {
    int slot = vfsState().nativeFiles.indexOf(r);
    if (slot >= 0)
        vfsState().nativeFiles.release(slot);
}

bool attributes(DriveRecord *drive, intptr_t path, WIN32_FILE_ATTRIBUTE_DATA *data) {
    NativeTarget target;
    return nativeTarget(drive, path, target) && getAttributes(target, data);
}

int64_t opOpen(DriveRecord *drive, intptr_t path, intptr_t /*modeText*/, intptr_t mode, intptr_t) {
    NativeTarget target;
    if (!nativeTarget(drive, path, target))
        return 0;
    // The record is taken before the file is touched. With the order reversed, an open with
    // kFileModeW could empty an existing file and then fail for want of a record.
    int slot = vfsState().nativeFiles.take();
    if (slot < 0)
        return 0;
    NativeFileRecord *r = &vfsState().nativeFiles.records[slot];
    int32_t m = static_cast<int32_t>(mode);
    // FILE_SHARE_READ lets others read the file while it is open here, but a second open that asks
    // for write access fails until this one is closed.
    HANDLE h =
        createFile(target, nativeFileAccessForMode(m), FILE_SHARE_READ, nativeFileDispositionForMode(m), nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        vfsState().nativeFiles.release(slot);
        return 0;
    }
    // Append modes start at the end of what OPEN_ALWAYS kept. The move happens once, at opening,
    // so a later seek changes where the next write lands.
    if (m == kFileModeA || m == kFileModeAPlus) {
        LARGE_INTEGER zero{};
        SetFilePointerEx(h, zero, nullptr, FILE_END);
    }
    r->handle = h;
    return reinterpret_cast<intptr_t>(r);
}

int64_t opRead(DriveRecord *, intptr_t buffer, intptr_t count, intptr_t handle, intptr_t) {
    NativeFileRecord *r = recordOf(handle);
    if (!validRecord(r) || count <= 0)
        return 0;
    DWORD got = 0;
    try {
        if (!ReadFile(r->handle, reinterpret_cast<void *>(buffer), static_cast<DWORD>(count), &got, nullptr))
            return 0;
    } catch (...) {
        return 0;
    }
    return got;
}

int64_t opSeek(DriveRecord *, intptr_t handle, intptr_t offset, intptr_t origin, intptr_t) {
    NativeFileRecord *r = recordOf(handle);
    if (!validRecord(r))
        return -1;
    LARGE_INTEGER distance;
    // The offset is taken as a signed 32-bit number, so a caller that passes 4294967286
    // (0xFFFFFFF6) moves back by 10 bytes.
    distance.QuadPart = static_cast<int32_t>(offset);
    LARGE_INTEGER position{};
    DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(r->handle, distance, &position, method))
        return 0;
    // The low 32 bits are returned unsigned: a position of 3221225472 stays positive and cannot be
    // mistaken for the -1 of a bad handle.
    return static_cast<uint32_t>(position.QuadPart & 0xFFFFFFFFu);
}

int64_t opClose(DriveRecord *, intptr_t handle, intptr_t, intptr_t, intptr_t) {
    NativeFileRecord *r = recordOf(handle);
    // Only pool membership is tested here, not validRecord, so that a record without an open
    // system handle still gives its slot back.
    if (r == nullptr || vfsState().nativeFiles.indexOf(r) < 0)
        return 0;
    if (r->handle != nullptr && r->handle != INVALID_HANDLE_VALUE)
        CloseHandle(r->handle);
    freeRecord(r);
    return 0;
}

int64_t opFindFirst(DriveRecord *drive, intptr_t path, intptr_t, intptr_t, intptr_t) {
    NativeTarget target;
    if (!nativeTarget(drive, path, target, "\\*"))
        return 0;
    // The record outlives this call as the search handle. On success opFindClose frees it; on
    // failure it is freed below.
    auto *search = static_cast<SearchRecord *>(qor::qorMallocOS(sizeof(SearchRecord), false));
    if (search == nullptr)
        return 0;
    *search = SearchRecord{};
    search->handle = target.confined() ? FindFirstFileExBeneathW(target.root, target.path, FindExInfoStandard,
                                                                 &search->data, FindExSearchNameMatch, nullptr, 0)
                                       : FindFirstFileExW(target.path, FindExInfoStandard, &search->data,
                                                          FindExSearchNameMatch, nullptr, 0);
    if (search->handle == INVALID_HANDLE_VALUE) {
        refusedBeneath();
        qor::qorFreeOS(search);
        return 0;
    }
    return reinterpret_cast<intptr_t>(search);
}

bool isDotEntry(const WCHAR *name) { return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0)); }

int64_t opFindNext(DriveRecord *, intptr_t handle, intptr_t buffer, intptr_t size, intptr_t) {
    auto *search = reinterpret_cast<SearchRecord *>(handle);
    if (search == nullptr || search->exhausted)
        return 1;
    // With the entries ".", ".." and a.txt, the first call skips two and hands out a.txt. The
    // look-ahead at the end then finds nothing and sets exhausted, yet this call still returns 0;
    // the next one returns 1.
    while (isDotEntry(search->data.cFileName)) {
        if (!FindNextFileW(search->handle, &search->data)) {
            search->exhausted = true;
            return 1;
        }
    }
    char *out = reinterpret_cast<char *>(buffer);
    int bytes = static_cast<int>(size);
    // A name that does not fit or convert is handed out as an empty string, and the search goes
    // on. The buffer must hold at least one byte for this.
    if (WideCharToMultiByte(CP_ACP, 0, search->data.cFileName, -1, out, bytes, nullptr, nullptr) == 0) {
        out[0] = '\0';
    }
    pathNormalise(out);
    if (!FindNextFileW(search->handle, &search->data))
        search->exhausted = true;
    return 0;
}

int64_t opFindClose(DriveRecord *, intptr_t handle, intptr_t, intptr_t, intptr_t) {
    auto *search = reinterpret_cast<SearchRecord *>(handle);
    if (search == nullptr)
        return 0;
    // The system handle lives inside the record, so it is closed before the record is freed.
    FindClose(search->handle);
    qor::qorFreeOS(search);
    return 0;
}

int64_t opWrite(DriveRecord *, intptr_t buffer, intptr_t count, intptr_t handle, intptr_t) {
    NativeFileRecord *r = recordOf(handle);
    if (!validRecord(r) || count <= 0)
        return 0;
    DWORD wrote = 0;
    try {
        if (!WriteFile(r->handle, reinterpret_cast<const void *>(buffer), static_cast<DWORD>(count), &wrote, nullptr)) {
            return 0;
        }
    } catch (...) {
        return 0;
    }
    // A count below the one asked for is passed back as it is. FileReplacement::write loops over
    // such short writes and treats 0 as a failure.
    return wrote;
}

int64_t opRemove(DriveRecord *drive, intptr_t path, intptr_t, intptr_t, intptr_t) {
    NativeTarget t;
    if (!nativeTarget(drive, path, t))
        return 1;
    if (t.confined() ? DeleteFileBeneathW(t.root, t.path) : DeleteFileW(t.path))
        return 0;
    refusedBeneath();
    return 1;
}

int64_t opMakeDirectory(DriveRecord *drive, intptr_t path, intptr_t, intptr_t, intptr_t) {
    NativeTarget t;
    if (!nativeTarget(drive, path, t))
        return 1;
    if (t.confined() ? CreateDirectoryBeneathW(t.root, t.path, nullptr) : CreateDirectoryW(t.path, nullptr))
        return 0;
    if (refusedBeneath())
        return 1;
    // The error is still the one from creating the directory, since refusedBeneath returned false.
    // A missing parent folder gives kFileErrorNotFound, a name already taken kFileErrorExists.
    DWORD e = GetLastError();
    errorRecord(kFileDevice, e == ERROR_PATH_NOT_FOUND   ? kFileErrorNotFound
                             : e == ERROR_ALREADY_EXISTS ? kFileErrorExists
                                                         : kFileErrorFailed);
    return 1;
}

int64_t opRemoveDirectory(DriveRecord *drive, intptr_t path, intptr_t, intptr_t, intptr_t) {
    NativeTarget t;
    if (!nativeTarget(drive, path, t))
        return 1;
    if (t.confined() ? RemoveDirectoryBeneathW(t.root, t.path) : RemoveDirectoryW(t.path))
        return 0;
    if (refusedBeneath())
        return 1;
    DWORD e = GetLastError();
    int32_t code = kFileErrorFailed;
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
        code = kFileErrorNotFound;
    } else if (e == ERROR_SHARING_VIOLATION || e == ERROR_FILE_EXISTS || e == ERROR_DIR_NOT_EMPTY) {
        // A directory that another handle holds open gets the same code as one that still has
        // entries.
        code = kFileErrorNotEmpty;
    }
    errorRecord(kFileDevice, code);
    return 1;
}

int64_t opDirectoryExists(DriveRecord *drive, intptr_t path, intptr_t, intptr_t, intptr_t) {
    char mapped[kMappedPathSize];
    if (!nativePath(drive, path, mapped))
        return 0;
    size_t len = strLength(mapped);
    if (len > 2 && (mapped[len - 1] == '\\' || mapped[len - 1] == '/') && mapped[len - 2] != ':') {
        mapped[len - 1] = '\0';
    }
    NativeTarget t;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!splitTarget(drive, mapped, t) || !getAttributes(t, &data))
        return 0;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int64_t opTruncate(DriveRecord *drive, intptr_t path, intptr_t length, intptr_t, intptr_t) {
    NativeTarget t;
    if (!nativeTarget(drive, path, t))
        return 1;
    CREATEFILE2_EXTENDED_PARAMETERS params{};
    params.dwSize = sizeof(params);
    params.dwFileFlags = 0x80;
    // The share mode 0 asks for sole use, so truncating fails while the file is open elsewhere,
    // including through opOpen.
    HANDLE h = createFile(t, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, &params);
    if (h == INVALID_HANDLE_VALUE)
        return 1;
    LARGE_INTEGER target;
    target.QuadPart = static_cast<int64_t>(length);
    LARGE_INTEGER reached{};
    // SetEndOfFile cuts or extends the file at the current position, so the move must come first
    // and must have reached the exact length asked for.
    bool ok =
        SetFilePointerEx(h, target, &reached, FILE_BEGIN) && reached.QuadPart == target.QuadPart && SetEndOfFile(h);
    CloseHandle(h);
    return ok ? 0 : 1;
}

int64_t opModifiedTime(DriveRecord *drive, intptr_t path, intptr_t, intptr_t, intptr_t) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!attributes(drive, path, &data))
        return -1;
    // The two halves form a count of 100-nanosecond ticks. For 116444736000000000, dividing by
    // 10000 gives 11644473600000 milliseconds, and taking off kUnixEpochMs leaves 0, the start of
    // 1970. Earlier times come out negative.
    uint64_t ticks =
        (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000) - kUnixEpochMs;
}

int64_t opFileExists(DriveRecord *drive, intptr_t path, intptr_t, intptr_t, intptr_t) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!attributes(drive, path, &data))
        return 0;
    // A directory of that name answers 0 here; opDirectoryExists is the one that answers 1 for it.
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
}

int64_t opFlush(DriveRecord *, intptr_t handle, intptr_t, intptr_t, intptr_t) {
    NativeFileRecord *r = recordOf(handle);
    if (!validRecord(r))
        return 1;
    // Success is 0, the reverse of the system call. FileReplacement::commit relies on this and
    // gives up before its rename when the result is not 0.
    return FlushFileBuffers(r->handle) ? 0 : 1;
}

// A replacing rename stays on the volume: a copy across volumes would write the destination in place.
int64_t opRename(DriveRecord *drive, intptr_t source, intptr_t destination, intptr_t replaces, intptr_t) {
    NativeTarget from;
    NativeTarget to;
    if (!nativeTarget(drive, source, from) || !nativeTarget(drive, destination, to))
        return 1;
    // Without kRenameReplaces, a file already at the destination makes the move fail, and a move
    // to another volume may be done as a copy.
    const DWORD flags = replaces == kRenameReplaces ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
                                                    : MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
    // Both lie beneath the one root: the drive's, mapped the same way.
    if (from.confined() ? MoveFileExBeneathW(from.root, from.path, to.path, flags)
                        : MoveFileExW(from.path, to.path, flags))
        return 0;
    refusedBeneath();
    return 1;
}

int64_t opSize(DriveRecord *drive, intptr_t path, intptr_t, intptr_t, intptr_t) {
    NativeTarget t;
    if (!nativeTarget(drive, path, t))
        return 0;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A path refused for leaving the root answers 0, like one the mapping refuses, while other
    // failures such as a missing file answer -1.
    if (!getAttributes(t, &data))
        return GetLastError() == ERROR_BAD_PATHNAME ? 0 : -1;
    // The high half counts units of 4 GiB: high 1 and low 5 make 4294967301 bytes.
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

int64_t diskSpace(DriveRecord *drive, intptr_t path, bool total) {
    NativeTarget t;
    if (!nativeTarget(drive, path, t))
        return 0;
    ULARGE_INTEGER available{};
    ULARGE_INTEGER all{};
    ULARGE_INTEGER free{};
    if (!(t.confined() ? GetDiskFreeSpaceExBeneathW(t.root, t.path, &available, &all, &free)
                       : GetDiskFreeSpaceExW(t.path, &available, &all, &free))) {
        refusedBeneath();
        return 0;
    }
    // Available is what the calling user may still use, which a disk quota can make smaller than
    // the volume's free space; that third figure is not used.
    return static_cast<int64_t>(total ? all.QuadPart : available.QuadPart);
}

// The package's drive is read-only: nothing can be written to it, so it has no free space.
int64_t opFreeSpace(DriveRecord *drive, intptr_t path, intptr_t, intptr_t, intptr_t) {
    if (drive != nullptr && drive->index == kDriveRom)
        return 0;
    return diskSpace(drive, path, false);
}

int64_t opTotalSpace(DriveRecord *drive, intptr_t path, intptr_t, intptr_t, intptr_t) {
    return diskSpace(drive, path, true);
}

bool folderPath(const rt::HString &path, char *buffer, size_t size) {
    const char16_t *wide = WindowsGetStringRawBuffer(path.get(), nullptr);
    if (wide[0] == 0)
        return false;
    char narrow[kPathBufferSize];
    int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, kPathBufferSize, nullptr, nullptr);
    // The count n includes the terminator, so a path of 10 characters needs a size of 11. On
    // failure the caller's buffer is left as it was.
    if (n == 0 || static_cast<size_t>(n) > size)
        return false;
    strCopy(buffer, narrow);
    return true;
}

} // namespace

uint32_t nativeFileAccessForMode(int32_t mode) {
    switch (mode) {
    case kFileModeR:
        return GENERIC_READ;
    case kFileModeW:
    case kFileModeA:
        return GENERIC_WRITE;
    case kFileModeRPlus:
    case kFileModeWPlus:
    case kFileModeAPlus:
        return GENERIC_READ | GENERIC_WRITE;
    default:
        return 0;
    }
}

// CREATE_ALWAYS empties an existing file and OPEN_ALWAYS keeps its contents, which the append
// modes depend on. Both create a missing file; the read modes and unknown modes need one that
// exists.
uint32_t nativeFileDispositionForMode(int32_t mode) {
    switch (mode) {
    case kFileModeW:
    case kFileModeWPlus:
        return CREATE_ALWAYS;
    case kFileModeA:
    case kFileModeAPlus:
        return OPEN_ALWAYS;
    default:
        return OPEN_EXISTING;
    }
}

// Writes the prefixes of slots 0 to 5 and fills the shared operation table. Unlike
// vfsInitMemoryDriver it mounts no drive itself.
void vfsInitNativeDriver() {
    FileModuleState &s = vfsState();
    for (int i = 0; i < 6; ++i)
        strCopyBounded(s.drives[i].prefix, kFixedPrefixes[i], kDrivePrefixSize);
    FileDriverOps &ops = s.nativeOps;
    ops.kind = FILE_DRIVER_NATIVE;
    ops.callsApplication = 0;
    ops.set(kOpOpen, opOpen);
    ops.set(kOpRead, opRead);
    ops.set(kOpSeek, opSeek);
    ops.set(kOpClose, opClose);
    ops.set(kOpFindFirst, opFindFirst);
    ops.set(kOpFindNext, opFindNext);
    ops.set(kOpFindClose, opFindClose);
    ops.set(kOpWrite, opWrite);
    ops.set(kOpRemove, opRemove);
    ops.set(kOpMakeDirectory, opMakeDirectory);
    ops.set(kOpRemoveDirectory, opRemoveDirectory);
    ops.set(kOpDirectoryExists, opDirectoryExists);
    ops.set(kOpTruncate, opTruncate);
    ops.set(kOpModifiedTime, opModifiedTime);
    ops.set(kOpFileExists, opFileExists);
    ops.set(kOpFlush, opFlush);
    ops.set(kOpRename, opRename);
    ops.set(kOpSize, opSize);
    ops.set(kOpFreeSpace, opFreeSpace);
    ops.set(kOpTotalSpace, opTotalSpace);
}

bool nativeInstalledFolderPath(char *buffer, size_t size) {
    return folderPath(storage::Package::Current().InstalledLocation().Path(), buffer, size);
}

bool nativeLocalFolderPath(char *buffer, size_t size) {
    return folderPath(storage::ApplicationData::Current().LocalFolder().Path(), buffer, size);
}

bool nativeCreateDirectory(const char *nativePath) {
    WCHAR wide[kPathBufferSize];
    if (MultiByteToWideChar(CP_ACP, 0, nativePath, -1, wide, kPathBufferSize) == 0)
        return false;
    // This makes one level only, so the parent must exist. False also comes back when the
    // directory is already there; nativeDirectoryExists can tell that case apart.
    return CreateDirectoryW(wide, nullptr) != FALSE;
}

bool nativeDirectoryExists(const char *nativePath) {
    WCHAR wide[kPathBufferSize];
    if (MultiByteToWideChar(CP_ACP, 0, nativePath, -1, wide, kPathBufferSize) == 0)
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return GetFileAttributesExW(wide, GetFileExInfoStandard, &data) &&
           (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

int64_t nativeFreeSpace(const char *nativePath) {
    WCHAR wide[kPathBufferSize];
    // A null or empty path measures the volume of the current directory. A result of 0 can mean a
    // full volume or a failed query.
    const char *p = (nativePath == nullptr || nativePath[0] == '\0') ? "." : nativePath;
    if (MultiByteToWideChar(CP_ACP, 0, p, -1, wide, kPathBufferSize) == 0)
        return 0;
    ULARGE_INTEGER available{};
    ULARGE_INTEGER all{};
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(wide, &available, &all, &free))
        return 0;
    return static_cast<int64_t>(available.QuadPart);
}
