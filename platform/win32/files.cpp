/*
 * Carries the Win32 file calls over to POSIX ones. An exported call that takes a path runs inside
 * guardedEntry, checks its parameters, turns the wide path into a native one and hands a
 * FileLocation to an At function that does the work; a call on an open handle finds its FileObject
 * instead. Opens, deletes and moves hold the share table's mutex from their check to the system
 * call that depends on it, while transfers, seeks and size changes of one handle take that
 * handle's own mutex. Failures are reported through the last error.
 */
#include "platform/win32/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/win32/file_share.h"
#include "platform/win32/files_host.h"
#include "platform/win32/files_internal.h"
#include "platform/win32/folded_names.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/path_fold.h"
#include "platform/win32/read_ahead.h"

namespace qor::win32 {

namespace {

// The distance from the FILETIME epoch, 1 January 1601, to the Unix epoch: 134774 days of 86400
// seconds.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
// A FILETIME tick is 100 nanoseconds.
constexpr int64_t kTicksPerSecond = 10000000;
// New files and folders are open to their owner only; the process umask can take further bits
// away.
constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewDirectoryMode = 0700;

// The state behind one file handle. Calls hold it by shared_ptr while they run, so the descriptor
// is not closed under a transfer that is still in progress.
class FileObject final : public Win32Object {
public:
    // The descriptor is closed before the share entry goes, so no conflicting open is admitted
    // while this one still exists. Since remove locks the share table, the last reference must not
    // be dropped by a thread that holds that mutex.
    ~FileObject() override {
        if (fd >= 0)
            ::close(fd);
        if (shareToken)
            fileShareTable().remove(shareToken);
    }
    ObjectKind kind() const noexcept override { return ObjectKind::File; }

    bool canRead() const noexcept { return access & GENERIC_READ; }
    bool canWrite() const noexcept { return access & GENERIC_WRITE; }

    // The defaults, -1 here and 0 for the token, mean there is nothing to release, so an object
    // abandoned halfway through createFileAt destructs correctly.
    int fd = -1;
    // The access mask as the caller asked for it; transfers and changes are checked against this,
    // not against the descriptor's mode.
    DWORD access = 0;
    uint64_t shareToken = 0;
    // The transfers, moves and size changes of this handle, one at a time, and the read-ahead they share.
    std::mutex io;
    // Once reads have begun, the descriptor may stand beyond the caller's position, so writes,
    // real seeks and size changes call settle first.
    ReadAhead ahead;
};

// Sets the last error itself, so a caller that gets null only has to return its failure value.
std::shared_ptr<FileObject> fileFromHandle(HANDLE handle) {
    auto file = handleLookupAs<FileObject>(handle, ObjectKind::File);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// Unlike openRetrying, this adds no flags; callers pass O_CLOEXEC themselves.
int openAtRetrying(int dirFd, const char *name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dirFd, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Syncs the directory that holds an entry, so that a rename into it is durable.
void syncDirectoryOf(const LocationEntry &entry) {
    // A plain entry carries its whole path as the name, so the parent is worked out from it. A
    // confined entry already has the directory, but as an O_PATH descriptor, which fsync refuses;
    // opening "." from it gives one that can be synced.
    int dfd = entry.dir() == AT_FDCWD
                  ? openAtRetrying(AT_FDCWD, parentOf(entry.name()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                  : openAtRetrying(entry.dir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Copies a regular file to a new destination for a move between file systems; the copy keeps the source's
// permission bits and times. errno on failure, with no partial destination left behind. With noFollow
// neither end is reached through a link (the entries of a confined move are looked up beneath its folder).
bool copyFileAcross(const LocationEntry &from, const LocationEntry &to, bool replace, bool writeThrough, bool noFollow,
                    int &error) {
    // With O_NOFOLLOW, a link as the last part makes the open fail with ELOOP.
    const int linkFlag = noFollow ? O_NOFOLLOW : 0;
    int in = openAtRetrying(from.dir(), from.name(), O_RDONLY | O_CLOEXEC | linkFlag);
    if (in < 0) {
        error = errno;
        return false;
    }
    struct stat st;
    // Taken from the open descriptor, so the mode and times belong to the very file being read.
    if (::fstat(in, &st) != 0) {
        error = errno;
        ::close(in);
        return false;
    }
    // Without replace, O_EXCL makes a destination that appeared meanwhile fail with EEXIST instead
    // of being overwritten.
    int out =
        openAtRetrying(to.dir(), to.name(), O_WRONLY | O_CREAT | O_CLOEXEC | linkFlag | (replace ? O_TRUNC : O_EXCL),
                       st.st_mode & 07777);
    if (out < 0) {
        error = errno;
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // A write may take fewer bytes than offered: of 65536 read, 40960 may go first, and the
        // next turn offers the remaining 24576 from that offset.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            // A write that takes nothing is treated as a full disk; otherwise the loop would never
            // advance.
            if (w <= 0) {
                error = w < 0 ? errno : ENOSPC;
                ok = false;
                break;
            }
            done += w;
        }
        // The break above leaves only the inner loop, so ok carries the failure out of the outer
        // one.
        if (!ok)
            break;
    }
    if (ok) {
        // Set after the last write, because each write would move the modification time again.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        // The data must reach the disk before the caller removes the source, or a crash could lose
        // both.
        if (writeThrough && ::fsync(out) != 0) {
            error = errno;
            ok = false;
        }
    }
    ::close(in);
    // Close can report a delayed write error, which counts as a failed copy; an earlier error is
    // kept in preference.
    if (::close(out) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (!ok)
        ::unlinkat(to.dir(), to.name(), 0);
    return ok;
}

} // namespace

// Converts Unix time to 100 ns ticks since 1601, split into two 32-bit halves. Second 0 becomes
// 116444736000000000 ticks, that is high 0x019DB1DE and low 0xD53E8000.
FILETIME fileTimeFromPosix(int64_t seconds, int64_t nanoseconds) noexcept {
    FILETIME ft{0, 0};
    // A time before 1601 has no FILETIME and gives zero; the unsigned cast below would turn the
    // negative sum into a huge value.
    if (seconds < -kSecondsFrom1601To1970)
        return ft;
    // The part below 100 ns is dropped: 1234567 ns add 12345 ticks.
    uint64_t ticks = static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * kTicksPerSecond +
                     static_cast<uint64_t>(nanoseconds / 100);
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

bool fileFactsAt(int dirFd, const char *name, bool followLinks, FileFacts &out, int &error) noexcept {
    struct statx sx;
    int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    // With an empty name, statx describes the descriptor dirFd itself, which is how fileFactsOf
    // asks about a file it has already opened.
    if (name[0] == '\0')
        flags |= AT_EMPTY_PATH;
    if (::statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        error = errno;
        return false;
    }
    bool directory = S_ISDIR(sx.stx_mode);
    // Read-only follows the owner's write bit alone, and NORMAL appears only when no other
    // attribute does: a file with mode 0644 is NORMAL, one with 0444 is READONLY, and a folder
    // with 0555 is DIRECTORY and READONLY.
    out.attributes = 0;
    if (directory)
        out.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(sx.stx_mode & S_IWUSR))
        out.attributes |= FILE_ATTRIBUTE_READONLY;
    if (out.attributes == 0)
        out.attributes = FILE_ATTRIBUTE_NORMAL;
    out.lastAccess = fileTimeFromPosix(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    out.lastWrite = fileTimeFromPosix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    // Not every file system records a birth time; the mask tells whether this one did, and the
    // last write time stands in otherwise.
    out.creation =
        (sx.stx_mask & STATX_BTIME) ? fileTimeFromPosix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : out.lastWrite;
    out.size = directory ? 0 : sx.stx_size;
    return true;
}

// The outcome can differ in case from what the caller wrote, which is why MoveFileExW converts the
// new name a second time without this step. On failure the last error is already set.
bool resolveWidePath(LPCWSTR path, std::string &native) {
    DWORD error = ERROR_SUCCESS;
    if (!nativePathFromWide(path, native, error)) {
        SetLastError(error);
        return false;
    }
    native = resolvePathIgnoringCase(native);
    return true;
}

bool createFileParametersValid(DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                               const CREATEFILE2_EXTENDED_PARAMETERS *extendedParameters) noexcept {
    // The range test relies on the dispositions being consecutive, from CREATE_NEW to
    // TRUNCATE_EXISTING. TRUNCATE_EXISTING needs GENERIC_WRITE because the later ftruncate needs a
    // writable descriptor.
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
        (creationDisposition == TRUNCATE_EXISTING && !(desiredAccess & GENERIC_WRITE)) ||
        (shareMode & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (extendedParameters) {
        // The size is checked before the other fields are read, since it tells whether the
        // caller's structure has this layout.
        if (extendedParameters->dwSize != sizeof(CREATEFILE2_EXTENDED_PARAMETERS)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        // Refused rather than ignored, so that a caller does not believe they took effect.
        if (extendedParameters->lpSecurityAttributes || extendedParameters->hTemplateFile) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
        }
    }
    return true;
}

// Opens or creates the file, checks its type and attributes, registers it in the share table,
// truncates it if asked, and only then makes a handle. Parameters must have passed
// createFileParametersValid. Failures return INVALID_HANDLE_VALUE with the last error set.
HANDLE createFileAt(const FileLocation &location, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition) {
    bool canRead = desiredAccess & GENERIC_READ;
    bool canWrite = desiredAccess & GENERIC_WRITE;
    // What the path names is known only after the open. O_NONBLOCK keeps the open of a FIFO from
    // waiting for its other end, and O_NOCTTY keeps a terminal from becoming the controlling one.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (canRead && canWrite)
        flags |= O_RDWR;
    else if (canWrite)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    // Without data access the handle only names the file (sizes, times), as a query-only handle does.
    int openFlags = (canRead || canWrite) ? flags : (O_PATH | O_CLOEXEC);

    // Declared outside the block that holds the lock, so on an early return the lock is released
    // first and the object destroyed after it. The other way round, ~FileObject would lock a mutex
    // its own thread already holds.
    auto file = std::make_shared<FileObject>(); // allocated before the file is touched
    file->access = desiredAccess;

    FileShareTable &share = fileShareTable();
    bool existed = false;
    {
        // Held from the open to the truncation, so that another open, delete or move in this
        // process cannot come between the share check and what it permits.
        std::lock_guard lock(share.mutex());
        int fd = -1;
        // Another process can delete or create the name between the two opens of one pass, so the
        // pair is tried up to 8 times. CREATE_NEW needs a single open and leaves the loop in its
        // first pass.
        for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
            if (creationDisposition == CREATE_NEW) {
                fd = location.open(flags | O_CREAT | O_EXCL, kNewFileMode);
                if (fd < 0) {
                    if (errno == EEXIST)
                        SetLastError(ERROR_FILE_EXISTS);
                    else
                        location.setLastError(errno);
                    return INVALID_HANDLE_VALUE;
                }
                existed = false;
            } else {
                // The file is opened without O_TRUNC: truncation waits until the share check passed,
                // so that a refused open leaves the other opener's data alone.
                fd = location.open(openFlags);
                if (fd >= 0) {
                    existed = true;
                    break;
                }
                // OPEN_EXISTING and TRUNCATE_EXISTING end here when the file is missing; only the
                // other two go on to create it.
                bool creates = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
                if (errno != ENOENT || !creates) {
                    location.setLastError(errno);
                    return INVALID_HANDLE_VALUE;
                }
                // Creates with flags, not openFlags, because O_PATH cannot create a file. O_EXCL
                // makes sure that existed is false only for a file this call made.
                fd = location.open(flags | O_CREAT | O_EXCL, kNewFileMode);
                if (fd < 0 && errno != EEXIST) { // EEXIST: created meanwhile by another process; retry
                    // A creating open does not miss the file itself, so ENOENT is about its
                    // folder.
                    if (errno == ENOENT)
                        SetLastError(ERROR_PATH_NOT_FOUND);
                    else
                        location.setLastError(errno);
                    return INVALID_HANDLE_VALUE;
                }
                existed = false;
            }
        }
        // Every pass found no file and then met EEXIST. Besides a race, a dangling link does this:
        // the first open follows it to nothing, while O_EXCL sees the link itself.
        if (fd < 0) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        // From here on the object owns the descriptor, so the returns below do not close it.
        file->fd = fd;

        struct stat st;
        if (::fstat(fd, &st) != 0) {
            setLastErrorFromErrno(errno);
            return INVALID_HANDLE_VALUE;
        }
        if (!S_ISREG(st.st_mode)) {
            // Folders and devices are not files to this platform.
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // Only for files that were already there; one just created is not judged by its mode.
        if (existed && canWrite && !(st.st_mode & S_IWUSR)) {
            // A read-only file, as its attributes report it, takes no writer (even when the process
            // could write it anyway).
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // Non-blocking mode was wanted only for the open. A query-only handle skips this, since
        // its openFlags lack the bit and F_SETFL fails on an O_PATH descriptor.
        if (openFlags & O_NONBLOCK)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

        // The identity comes from the open descriptor, so hard links and other spellings of the
        // path count as the same file.
        uint64_t token =
            share.tryAdd(FileIdentity{st.st_dev, st.st_ino}, shareAccessFromDesired(desiredAccess), shareMode);
        if (!token) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        file->shareToken = token;
        // The write count is asked for by device and inode, the same key as the share entry, not
        // per handle.
        file->ahead = ReadAhead(fileWriteCountOf(FileIdentity{st.st_dev, st.st_ino}));
        // A file this call created is already empty. OPEN_EXISTING and OPEN_ALWAYS keep the
        // contents.
        if (existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING)) {
            if (::ftruncate(fd, 0) != 0) {
                // The file object closes the descriptor and leaves the share table after the lock is gone.
                setLastErrorFromErrno(errno);
                return INVALID_HANDLE_VALUE;
            }
            file->ahead.noteWrite();
        }
    }
    // A new name makes what is remembered about its folder's names out of date. The path is
    // relative to the confining folder, or to the working directory for a plain location.
    if (!existed)
        forgetFoldedNamesOfParent(location.confined() ? location.folder() : AT_FDCWD, location.path().c_str());
    HANDLE handle = handleInsert(file);
    // The handle is valid even when the last error says ERROR_ALREADY_EXISTS; that is how a caller
    // learns that CREATE_ALWAYS or OPEN_ALWAYS found a file. It is set last, so that no earlier
    // step can overwrite it.
    bool reportsExisting = existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

} // namespace qor::win32

using namespace qor::win32;

extern "C" HANDLE CreateFile2(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                              CREATEFILE2_EXTENDED_PARAMETERS *extendedParameters) {
    return guardedEntry(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
        if (fileCallFails(FileCall::CreateFile2) ||
            !createFileParametersValid(desiredAccess, shareMode, creationDisposition, extendedParameters))
            return INVALID_HANDLE_VALUE;
        std::string path;
        if (!resolveWidePath(fileName, path))
            return INVALID_HANDLE_VALUE;
        return createFileAt(FileLocation::plain(std::move(path)), desiredAccess, shareMode, creationDisposition);
    });
}

namespace {

enum class Transfer { Read, Write };

// One synchronous transfer at the file position, repeated until every byte moved (or, reading, the end came).
BOOL transfer(Transfer direction, HANDLE handle, void *buffer, DWORD count, DWORD *done, OVERLAPPED *overlapped) {
    // Cleared before any check, so a refused call reports 0 bytes instead of leaving the caller's
    // old value.
    if (done)
        *done = 0;
    if (fileCallFails(direction == Transfer::Read ? FileCall::ReadFile : FileCall::WriteFile))
        return FALSE;
    auto file = fileFromHandle(handle);
    if (!file)
        return FALSE;
    // Transfers here are synchronous and use the handle's own position, so an OVERLAPPED, with its
    // offset and event, is refused.
    if (overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null buffer is accepted when the count is 0, since nothing is then copied.
    if (!buffer && count) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // Keeps a query-only handle, whose O_PATH descriptor cannot transfer data, from getting any
    // further.
    if (!(direction == Transfer::Read ? file->canRead() : file->canWrite())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto *bytes = static_cast<char *>(buffer);
    // Held for the whole transfer, so two threads using one handle do not interleave their bytes
    // or their moves of the position.
    std::lock_guard io(file->io);
    // Reads end in this branch. The bytes obtained are reported even when the read fails, and
    // reaching the end of the file is success with a smaller count, possibly 0.
    if (direction == Transfer::Read) {
        size_t got = 0;
        const bool read = file->ahead.read(file->fd, bytes, count, got);
        if (!read)
            setLastErrorFromErrno(errno);
        if (done)
            *done = static_cast<DWORD>(got);
        return read ? TRUE : FALSE;
    }
    // A write must land at the caller's position, not where reading ahead left the descriptor.
    if (!file->ahead.settle(file->fd)) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    DWORD total = 0;
    BOOL ok = TRUE;
    // A short write is continued: with count 100, a write that takes 60 is followed by one
    // offering the last 40.
    while (total < count) {
        ssize_t n = direction == Transfer::Read ? ::read(file->fd, bytes + total, count - total)
                                                : ::write(file->fd, bytes + total, count - total);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of no bytes becomes ENOSPC, so the loop cannot spin on a device that accepts
        // nothing.
        if (n < 0 || (n == 0 && direction == Transfer::Write)) {
            setLastErrorFromErrno(n < 0 ? errno : ENOSPC);
            ok = FALSE;
            break;
        }
        if (n == 0)
            break; // the end of the file
        total += static_cast<DWORD>(n);
    }
    // Only a successful write of zero bytes skips this; after an error the write is noted even if
    // total is 0.
    if (total > 0 || !ok)
        file->ahead.noteWrite();
    // After a failure this still tells how much was written before it.
    if (done)
        *done = total;
    return ok;
}

// The shape of every call on an open file handle: no exception leaves it, the host's failure injection comes
// first, then the handle is looked up and, for calls that change the file, its write access checked.
template <class Body> BOOL onOpenFile(HANDLE handle, FileCall call, bool changesFile, Body body) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        if (fileCallFails(call))
            return FALSE;
        auto file = fileFromHandle(handle);
        if (!file)
            return FALSE;
        // Checked before body runs, so the bodies below need no access check of their own.
        if (changesFile && !file->canWrite()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return body(file);
    });
}

} // namespace

extern "C" BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, DWORD *bytesRead, OVERLAPPED *overlapped) {
    return guardedEntry<BOOL>(
        FALSE, [&] { return transfer(Transfer::Read, handle, buffer, bytesToRead, bytesRead, overlapped); });
}

extern "C" BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, DWORD *bytesWritten,
                          OVERLAPPED *overlapped) {
    // The buffer is only read: transfer writes through it only in the Read direction.
    return guardedEntry<BOOL>(FALSE, [&] {
        return transfer(Transfer::Write, handle, const_cast<void *>(buffer), bytesToWrite, bytesWritten, overlapped);
    });
}

extern "C" BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer,
                                 DWORD moveMethod) {
    // Needs neither read nor write access, hence false for changesFile.
    return onOpenFile(handle, FileCall::SetFilePointerEx, false, [&](const std::shared_ptr<FileObject> &file) -> BOOL {
        int whence;
        switch (moveMethod) {
        case FILE_BEGIN:
            whence = SEEK_SET;
            break;
        case FILE_CURRENT:
            whence = SEEK_CUR;
            break;
        case FILE_END:
            whence = SEEK_END;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::lock_guard io(file->io);
        off_t position;
        if (whence == SEEK_CUR && distanceToMove.QuadPart == 0) {
            position = file->ahead.position(file->fd); // a query of the position keeps what was read ahead
        } else if (!file->ahead.settle(file->fd)) {
            position = -1;
        } else {
            // A relative move counts from the position settle restored. If the caller has consumed
            // 100 bytes while 4096 were read ahead, a move by 20 must give 120, not 4116. Moving
            // past the end is allowed and does not enlarge the file by itself.
            position = ::lseek(file->fd, static_cast<off_t>(distanceToMove.QuadPart), whence);
        }
        if (position < 0) {
            // lseek refuses a target before the start with EINVAL; the platform names that case.
            if (errno == EINVAL)
                SetLastError(ERROR_NEGATIVE_SEEK);
            else
                setLastErrorFromErrno(errno);
            return FALSE;
        }
        // The caller may pass null when it does not want the new position.
        if (newFilePointer)
            newFilePointer->QuadPart = position;
        return TRUE;
    });
}

extern "C" BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER fileSize) {
    return onOpenFile(handle, FileCall::GetFileSizeEx, false, [&](const std::shared_ptr<FileObject> &file) -> BOOL {
        if (!fileSize) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The size is also passed to the read-ahead through sizeSeen, which shares its state with
        // transfers, so the lock covers both steps. If sizeSeen fails, so does the call.
        std::lock_guard io(file->io);
        struct stat st;
        if (::fstat(file->fd, &st) != 0 || !file->ahead.sizeSeen(file->fd, st.st_size)) {
            setLastErrorFromErrno(errno);
            return FALSE;
        }
        fileSize->QuadPart = st.st_size;
        return TRUE;
    });
}

// Passes true although nothing in the file changes, because the platform asks for GENERIC_WRITE
// here as well.
extern "C" BOOL FlushFileBuffers(HANDLE handle) {
    return onOpenFile(handle, FileCall::FlushFileBuffers, true, [&](const std::shared_ptr<FileObject> &file) -> BOOL {
        // Writes go straight to the descriptor, so this object holds no pending data that would
        // have to be written out first.
        if (::fsync(file->fd) != 0) {
            setLastErrorFromErrno(errno);
            return FALSE;
        }
        return TRUE;
    });
}

// Makes the current position the file's length: at 10 in a file of 100 bytes, 90 are cut off; at
// 200, the file grows and the gap reads as zeros. The position itself stays where it is.
extern "C" BOOL SetEndOfFile(HANDLE handle) {
    return onOpenFile(handle, FileCall::SetEndOfFile, true, [&](const std::shared_ptr<FileObject> &file) -> BOOL {
        std::lock_guard io(file->io);
        // If settle fails, -1 skips the ftruncate and errno still holds the reason for the error
        // below.
        off_t position = file->ahead.settle(file->fd) ? ::lseek(file->fd, 0, SEEK_CUR) : -1;
        if (position < 0 || ::ftruncate(file->fd, position) != 0) {
            setLastErrorFromErrno(errno);
            return FALSE;
        }
        file->ahead.noteWrite();
        return TRUE;
    });
}

namespace qor::win32 {

// Judges and removes the entry itself, not what a link points to: fstatat does not follow the last
// link, and neither does unlinkat.
BOOL deleteFileAt(const FileLocation &location) {
    LocationEntry entry;
    if (!location.entry(entry)) {
        location.setLastError(errno);
        return FALSE;
    }
    FileShareTable &share = fileShareTable();
    // Without the lock held up to the unlink, an open that does not share delete could be
    // registered after the check had passed.
    std::lock_guard lock(share.mutex());
    struct stat st;
    if (::fstatat(entry.dir(), entry.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        location.setLastError(errno);
        return FALSE;
    }
    // Folders are removed with RemoveDirectory; read-only files and files open without delete
    // sharing stay, as on the platform.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!share.allowsDelete(FileIdentity{st.st_dev, st.st_ino})) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    // Handles that share delete stay usable: the name is gone at once, while the data lives until
    // the last descriptor is closed.
    if (::unlinkat(entry.dir(), entry.name(), 0) != 0) {
        location.setLastError(errno);
        return FALSE;
    }
    forgetFoldedNamesOfParent(entry.dir(), entry.name());
    return TRUE;
}

// Other move flags are refused rather than silently dropped.
bool moveFlagsValid(DWORD flags) noexcept {
    if (flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// Renames source, or copies and deletes it across file systems. destination is the path as
// resolved against the names on disk, and newLastPart is the last part as the caller spelled it;
// the two differ only when the disk holds the name in another case. Locations must both be plain
// or both confined for the errors to read alike.
BOOL moveFileAt(const FileLocation &source, const FileLocation &destination, const std::string &newLastPart,
                DWORD flags) {
    // The new name keeps the caller's spelling of its last part, so a move can change only the case.
    const FileLocation wanted = destination.withLastPart(newLastPart);
    bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    LocationEntry from, existing, renamed;
    if (!source.entry(from)) {
        source.setLastError(errno);
        return FALSE;
    }
    // Both entries lie in the same directory, so destination can report the error for either.
    if (!destination.entry(existing) || !wanted.entry(renamed)) {
        destination.setLastError(errno);
        return FALSE;
    }

    FileShareTable &share = fileShareTable();
    std::lock_guard lock(share.mutex());
    struct stat src;
    if (::fstatat(from.dir(), from.name(), &src, AT_SYMLINK_NOFOLLOW) != 0) {
        source.setLastError(errno);
        return FALSE;
    }
    // createFileAt refuses anything but regular files, so folders have no opens to look for.
    if (S_ISREG(src.st_mode) && !share.allowsDelete(FileIdentity{src.st_dev, src.st_ino})) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    struct stat dst;
    bool destinationExists = ::fstatat(existing.dir(), existing.name(), &dst, AT_SYMLINK_NOFOLLOW) == 0;
    // The destination names the source's own entry when only the case of the name changes; another link
    // to the same file is another entry and counts as an existing file.
    bool sameFile = destinationExists && destination.path() == source.path();
    // By default the move goes to the caller's spelling; replacing another file changes both
    // pointers below.
    const FileLocation *target = &wanted;
    const LocationEntry *to = &renamed;
    if (destinationExists && !sameFile) {
        if (!replace) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // A file about to be replaced must have no opens in this process, even ones that share
        // delete, and a folder is never replaced.
        if (S_ISDIR(dst.st_mode) || share.hasOpens(FileIdentity{dst.st_dev, dst.st_ino})) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Replaces under the spelling on disk. If the folder holds "SAVE.DAT" and the caller asks
        // for "save.dat", renaming to the caller's spelling would leave both files side by side.
        target = &destination;
        to = &existing;
    }
    // The new name is the source's own, down to the case, so there is nothing to do.
    if (sameFile && source.path() == target->path())
        return TRUE;

    int result;
    if (destinationExists && !sameFile) {
        result = ::renameat(from.dir(), from.name(), to->dir(), to->name());
    } else {
        // Never replace a file that appeared after the check.
        result = ::renameat2(from.dir(), from.name(), to->dir(), to->name(), sameFile ? 0 : RENAME_NOREPLACE);
        // Some file systems do not support RENAME_NOREPLACE and answer EINVAL, and a kernel
        // without the call answers ENOSYS. The check is then made by hand; if the name is taken,
        // result stays non-zero and errno becomes EEXIST for the error path below.
        if (result != 0 && (errno == EINVAL || errno == ENOSYS) && !sameFile) {
            struct stat again;
            if (::fstatat(to->dir(), to->name(), &again, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
            } else {
                result = ::renameat(from.dir(), from.name(), to->dir(), to->name());
            }
        }
    }
    if (result != 0) {
        // Saved at once, since later calls may change errno.
        int e = errno;
        if (e == EXDEV && (flags & MOVEFILE_COPY_ALLOWED)) {
            // Only file contents can be copied across file systems; folders, links and devices are
            // refused.
            if (!S_ISREG(src.st_mode)) {
                SetLastError(ERROR_NOT_SAME_DEVICE);
                return FALSE;
            }
            int copyError = 0;
            // Passing source.confined() for noFollow stops a link as the last part from leading a
            // confined move out of its folder.
            if (!copyFileAcross(from, *to, destinationExists, flags & MOVEFILE_WRITE_THROUGH, source.confined(),
                                copyError)) {
                target->setLastError(copyError);
                return FALSE;
            }
            // The source goes only after the copy is complete, synced if write-through was asked
            // for, and closed.
            if (::unlinkat(from.dir(), from.name(), 0) != 0) {
                source.setLastError(errno);
                return FALSE;
            }
        } else {
            if (e == ENOENT)
                SetLastError(ERROR_PATH_NOT_FOUND); // the source exists, so the target's folder does not
            else
                setLastErrorFromErrno(e);
            return FALSE;
        }
    }
    // The move took a name from one folder and gave one to another, so both are forgotten, even if
    // they are the same folder.
    forgetFoldedNamesOfParent(from.dir(), from.name());
    forgetFoldedNamesOfParent(to->dir(), to->name());
    if (flags & MOVEFILE_WRITE_THROUGH)
        syncDirectoryOf(*to);
    return TRUE;
}

// Security attributes cannot be honoured here, so a non-null pointer is refused.
bool createDirectoryParametersValid(const SECURITY_ATTRIBUTES *securityAttributes) noexcept {
    if (securityAttributes) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    return true;
}

BOOL createDirectoryAt(const FileLocation &location) {
    LocationEntry entry;
    // When entry fails, mkdirat is not called, so errno belongs to whichever step failed.
    if (!location.entry(entry) || ::mkdirat(entry.dir(), entry.name(), kNewDirectoryMode) != 0) {
        // A missing parent is a missing path, never a missing file, for a folder being made.
        if (errno == ENOENT)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            location.setLastError(errno);
        return FALSE;
    }
    forgetFoldedNamesOfParent(entry.dir(), entry.name());
    return TRUE;
}

BOOL removeDirectoryAt(const FileLocation &location) {
    LocationEntry entry;
    if (!location.entry(entry)) {
        location.setLastError(errno);
        return FALSE;
    }
    struct stat st;
    // Because the last link is not followed, a link to a folder is not a folder here and gets
    // ERROR_DIRECTORY.
    if (::fstatat(entry.dir(), entry.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        location.setLastError(errno);
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    // AT_REMOVEDIR makes unlinkat act as rmdir, which removes empty folders only.
    if (::unlinkat(entry.dir(), entry.name(), AT_REMOVEDIR) != 0) {
        switch (errno) {
        // POSIX lets a system report a folder with entries by either of these codes.
        case ENOTEMPTY:
        case EEXIST:
            SetLastError(ERROR_DIR_NOT_EMPTY);
            break;
        case EBUSY:
            SetLastError(ERROR_SHARING_VIOLATION); // in use, as a working directory or mount point
            break;
        default:
            location.setLastError(errno);
        }
        return FALSE;
    }
    forgetFoldedNamesOfParent(entry.dir(), entry.name());
    return TRUE;
}

// A plain path is looked up by statx directly. A confined one is opened first through the lookup
// that keeps it beneath its folder, and the descriptor is then queried; O_PATH needs no read
// permission on the file.
bool fileFactsOf(const FileLocation &location, FileFacts &facts, int &error) {
    if (!location.confined())
        return fileFactsAt(AT_FDCWD, location.path().c_str(), true, facts, error);
    int fd = location.open(O_PATH);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bool ok = fileFactsAt(fd, "", true, facts, error);
    ::close(fd);
    return ok;
}

// Only the standard level is accepted, which is what makes the cast to WIN32_FILE_ATTRIBUTE_DATA
// in GetFileAttributesExW correct.
bool fileAttributesParametersValid(GET_FILEEX_INFO_LEVELS infoLevel, LPVOID fileInformation) noexcept {
    if (infoLevel != GetFileExInfoStandard || !fileInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

BOOL fileAttributesAt(const FileLocation &location, WIN32_FILE_ATTRIBUTE_DATA &data) {
    // The facts are gathered locally first, so data is left untouched when the lookup fails.
    FileFacts facts;
    int error = 0;
    if (!fileFactsOf(location, facts, error)) {
        location.setLastError(error);
        return FALSE;
    }
    facts.copyTo(data);
    return TRUE;
}

BOOL diskFreeSpaceAt(const FileLocation &location, PULARGE_INTEGER freeBytesAvailableToCaller,
                     PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
    struct statvfs vfs;
    int r;
    if (location.confined()) {
        int fd = location.open(O_PATH);
        if (fd < 0) {
            location.setLastError(errno);
            return FALSE;
        }
        do {
            r = ::fstatvfs(fd, &vfs);
        } while (r != 0 && errno == EINTR);
        // The close may change errno, which is still needed to report a failed fstatvfs.
        int e = errno;
        ::close(fd);
        errno = e;
    } else {
        do {
            r = ::statvfs(location.path().c_str(), &vfs);
        } while (r != 0 && errno == EINTR);
    }
    if (r != 0) {
        location.setLastError(errno);
        return FALSE;
    }
    // Block counts are in units of f_frsize, with f_bsize as the fallback where that is 0: 1000
    // blocks of 4096 give 4096000 bytes. The counts are widened to 64 bits before the
    // multiplication.
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // Each output may be null. f_bavail leaves out blocks reserved for privileged users, while
    // f_bfree below includes them, so the caller's figure can be the smaller one.
    if (freeBytesAvailableToCaller)
        freeBytesAvailableToCaller->QuadPart = static_cast<uint64_t>(vfs.f_bavail) * unit;
    if (totalNumberOfBytes)
        totalNumberOfBytes->QuadPart = static_cast<uint64_t>(vfs.f_blocks) * unit;
    if (totalNumberOfFreeBytes)
        totalNumberOfFreeBytes->QuadPart = static_cast<uint64_t>(vfs.f_bfree) * unit;
    return TRUE;
}

} // namespace qor::win32

extern "C" BOOL DeleteFileW(LPCWSTR fileName) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        if (fileCallFails(FileCall::DeleteFile))
            return FALSE;
        std::string path;
        if (!resolveWidePath(fileName, path))
            return FALSE;
        return deleteFileAt(FileLocation::plain(std::move(path)));
    });
}

extern "C" BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        if (fileCallFails(FileCall::MoveFileEx) || !moveFlagsValid(flags))
            return FALSE;
        std::string source, destination;
        if (!resolveWidePath(existingFileName, source) || !resolveWidePath(newFileName, destination))
            return FALSE;
        // Converted again without the case lookup, to keep the caller's spelling of the last part.
        // The result needs no check, because resolveWidePath has just converted the same name
        // successfully.
        std::string given;
        DWORD unused;
        nativePathFromWide(newFileName, given, unused);
        return moveFileAt(FileLocation::plain(std::move(source)), FileLocation::plain(std::move(destination)),
                          lastPartOf(given), flags);
    });
}

extern "C" BOOL CreateDirectoryW(LPCWSTR pathName, SECURITY_ATTRIBUTES *securityAttributes) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        if (fileCallFails(FileCall::CreateDirectory) || !createDirectoryParametersValid(securityAttributes))
            return FALSE;
        std::string path;
        if (!resolveWidePath(pathName, path))
            return FALSE;
        return createDirectoryAt(FileLocation::plain(std::move(path)));
    });
}

extern "C" BOOL RemoveDirectoryW(LPCWSTR pathName) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        if (fileCallFails(FileCall::RemoveDirectory))
            return FALSE;
        std::string path;
        if (!resolveWidePath(pathName, path))
            return FALSE;
        return removeDirectoryAt(FileLocation::plain(std::move(path)));
    });
}

extern "C" BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID fileInformation) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        // The level and the pointer are checked before the path is resolved, so a bad parameter is
        // reported even when the file does not exist.
        if (fileCallFails(FileCall::GetFileAttributesEx) || !fileAttributesParametersValid(infoLevel, fileInformation))
            return FALSE;
        std::string path;
        if (!resolveWidePath(fileName, path))
            return FALSE;
        return fileAttributesAt(FileLocation::plain(std::move(path)),
                                *static_cast<WIN32_FILE_ATTRIBUTE_DATA *>(fileInformation));
    });
}

extern "C" BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                                    PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        if (fileCallFails(FileCall::GetDiskFreeSpaceEx))
            return FALSE;
        std::string path;
        if (!resolveWidePath(directoryName, path))
            return FALSE;
        return diskFreeSpaceAt(FileLocation::plain(std::move(path)), freeBytesAvailableToCaller, totalNumberOfBytes,
                               totalNumberOfFreeBytes);
    });
}
