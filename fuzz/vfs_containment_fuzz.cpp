// No path leaves its drive: hostile paths go through the file entries, the native-path mapping and the
// library loading over rom://, ram:// and an extra drive ex:// in a temporary folder, with a sentinel folder
// beside the roots. Every native path the runtime hands to the system, and every native path it hands back,
// is folded lexically (its "." and ".." parts) and must lie below the root of a drive the path may reach:
// its own drive, or rom:// and ram:// for an unprefixed path. The roots are short or 240 to 254 characters
// long, so joins that would not fit their buffer are exercised. The sentinel and the temporary folder's
// entries must stay unchanged.
//
// The file calls of the system stand-in are wrapped: a call on a native path outside the allowed roots is
// reported and the process stops before the call is made (or, with QOR_FUZZ_REPORT_ONLY set, the call is
// refused and the run goes on), so the harness never touches anything outside its temporary folder. raw://
// paths are native paths by design and are not fed.
//
// Every root also holds symbolic links: some lead out of it (to the sentinel, to the temporary folder and so to
// the other roots, by an absolute target, from a folder inside through ".."), some stay inside, and some loop
// or dangle. Since the system follows a link where no lexical check sees it, the folders themselves are
// watched (inotify): the sentinel, the temporary folder, and every root with its folders. An open, read,
// write, creation or deletion during an operation anywhere but below a root the operation may reach is an
// escape, and so is a modified time that only the sentinel's entries carry.
//
// Input: the first line picks the roots of ram:// and ex:// ('0' short, 'a' to 'o' 240 to 254 characters; the
// mappings of ex:// paths try every root) and, with its third byte, how a lookup beneath a root is made (odd:
// the part-by-part walk that stands in where the kernel has no confined lookup);
// each of up to twelve further lines is one operation: its first byte picks it, the rest is a path, and after a NUL a
// second path (rename) or an argument (open mode, truncation length, output size). In a path every byte from 0x80
// stands for a whole piece of a path ("://", "..", a prefix, a long name, ...), so that mutations of the
// input are mutations of paths.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ext/ext_libraries.h"
#include "fs/file_listing.h"
#include "fs/file_path_entries.h"
#include "fs/vfs_path.h"
#include "fuzz/support/fuzz_file_system.h"
#include "platform/win32/files.h"
#include "platform/win32/files_beneath.h"
#include "platform/win32/files_host.h"
#include "platform/win32/find.h"
#include "platform/win32/last_error.h"
#include "platform/win32/library.h"
#include "platform/win32/path_fold.h"

namespace {

namespace fsys = std::filesystem;

constexpr size_t kShortRoot = 0;
constexpr size_t kLongestRoot = 254;
constexpr size_t kLongestRootChoices = 15; // 240 to 254

struct Layout {
    std::string folder; // the temporary folder: roots and sentinel are its entries
    std::string pkg;    // rom://
    std::string local;  // ram:// when short
    std::string extra;  // ex:// when short
    std::string sentinel;
    std::vector<std::string> longRoots; // index n: 240 + n characters
    std::set<std::string> entries;      // the folder's entries as made
};

Layout gLayout;

// The modified time of the sentinel's entries, which nothing inside a root carries: 2001-02-03 04:05:06.789.
constexpr int64_t kSentinelSeconds = 981173106;
constexpr int64_t kSentinelMs = kSentinelSeconds * 1000 + 789;
// The watch on the folders, and the folder each of its watch descriptors watches.
int gWatch = -1;
std::map<int, std::string> gWatched;

bool watch(const std::string &folder) {
    int wd = ::inotify_add_watch(gWatch, folder.c_str(), IN_ALL_EVENTS);
    if (wd < 0)
        return false;
    gWatched[wd] = folder;
    return true;
}

// The roots the operation under way may reach; null between operations (set-up and checks).
const std::vector<std::string> *gAllowed = nullptr;
std::string gOperation;
// Roots whose files an operation may have changed: they are filled again before the next input.
std::set<std::string> gDirty;

std::string folded(std::string native) {
    for (char &c : native) {
        if (c == '\\')
            c = '/';
    }
    std::string n = fsys::path(native).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/')
        n.pop_back();
    return n;
}

// The root, as a whole-component prefix of the folded path (a string prefix would take "<root>x").
bool below(const std::string &folded, const std::string &root) {
    return folded == root ||
           (folded.size() > root.size() && folded.compare(0, root.size(), root) == 0 && folded[root.size()] == '/');
}

void markDirty(const std::string &folded);

// With QOR_FUZZ_REPORT_ONLY set in the environment, an escape is reported (with the seconds since the start)
// and the call refused, and the run goes on: that measures how soon each kind of escape is found.
bool reportOnly() {
    static const bool only = std::getenv("QOR_FUZZ_REPORT_ONLY") != nullptr;
    return only;
}

void escaped(const char *call, const std::string &native) {
    static const auto start = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "vfs_containment: %s on \"%s\" (folded \"%s\") during %s (%.1f s)\nallowed roots:\n", call,
                 native.c_str(), folded(native).c_str(), gOperation.c_str(), seconds);
    if (gAllowed != nullptr) {
        for (const std::string &r : *gAllowed)
            std::fprintf(stderr, "  %s\n", r.c_str());
    }
    if (!reportOnly())
        std::abort();
}

// True when the native path lies below a root the operation may reach; otherwise the escape is reported.
bool checkNative(const char *call, const std::string &native, bool changes = false) {
    std::string f = folded(native);
    // A relative path is relative to the working directory: outside every root.
    if (f.empty() || f[0] != '/' || !below(f, gLayout.folder)) {
        escaped(call, native);
        return false;
    }
    if (changes)
        markDirty(f);
    if (gAllowed == nullptr)
        return true;
    for (const std::string &root : *gAllowed) {
        if (below(f, root))
            return true;
    }
    escaped(call, native);
    return false;
}

std::string narrow(LPCWSTR wide) {
    std::u16string w;
    for (const char16_t *p = reinterpret_cast<const char16_t *>(wide); p != nullptr && *p; ++p)
        w.push_back(*p);
    std::string out;
    if (!qor::win32::utf8FromUtf16(w, out))
        out = "<not UTF-16>";
    return out;
}

// A call on a path outside the allowed roots is never made.
template <typename T> T refused(T failure) {
    SetLastError(ERROR_ACCESS_DENIED);
    return failure;
}

template <typename F> F next(const char *name) {
    void *f = ::dlsym(RTLD_NEXT, name);
    if (f == nullptr) {
        std::fprintf(stderr, "vfs_containment: no %s to wrap\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

// The calls confined to a drive's root: the root joined to the path beneath it must lie in an allowed root
// too (what a link inside makes of it is for the system, and for the watch on the sentinel).
std::string joinedBeneath(LPCWSTR folder, LPCWSTR path) { return narrow(folder) + "/" + narrow(path); }
} // namespace

// The system's file calls, seen before they are made.
extern "C" {

HANDLE CreateFile2(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                   CREATEFILE2_EXTENDED_PARAMETERS *extendedParameters) {
    static auto real = next<decltype(&CreateFile2)>("CreateFile2");
    if (fileName != nullptr && !checkNative("CreateFile2", narrow(fileName),
                                            (desiredAccess & GENERIC_WRITE) || creationDisposition != OPEN_EXISTING))
        return refused(INVALID_HANDLE_VALUE);
    return real(fileName, desiredAccess, shareMode, creationDisposition, extendedParameters);
}

BOOL DeleteFileW(LPCWSTR fileName) {
    static auto real = next<decltype(&DeleteFileW)>("DeleteFileW");
    if (fileName != nullptr && !checkNative("DeleteFileW", narrow(fileName), true))
        return refused(FALSE);
    return real(fileName);
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    static auto real = next<decltype(&MoveFileExW)>("MoveFileExW");
    if ((existingFileName != nullptr && !checkNative("MoveFileExW", narrow(existingFileName), true)) ||
        (newFileName != nullptr && !checkNative("MoveFileExW", narrow(newFileName), true)))
        return refused(FALSE);
    return real(existingFileName, newFileName, flags);
}

BOOL CreateDirectoryW(LPCWSTR pathName, SECURITY_ATTRIBUTES *securityAttributes) {
    static auto real = next<decltype(&CreateDirectoryW)>("CreateDirectoryW");
    if (pathName != nullptr && !checkNative("CreateDirectoryW", narrow(pathName), true))
        return refused(FALSE);
    return real(pathName, securityAttributes);
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    static auto real = next<decltype(&RemoveDirectoryW)>("RemoveDirectoryW");
    if (pathName != nullptr && !checkNative("RemoveDirectoryW", narrow(pathName), true))
        return refused(FALSE);
    return real(pathName);
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID fileInformation) {
    static auto real = next<decltype(&GetFileAttributesExW)>("GetFileAttributesExW");
    if (fileName != nullptr && !checkNative("GetFileAttributesExW", narrow(fileName)))
        return refused(FALSE);
    return real(fileName, infoLevel, fileInformation);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
    static auto real = next<decltype(&GetDiskFreeSpaceExW)>("GetDiskFreeSpaceExW");
    if (directoryName != nullptr && !checkNative("GetDiskFreeSpaceExW", narrow(directoryName)))
        return refused(FALSE);
    return real(directoryName, freeBytesAvailableToCaller, totalNumberOfBytes, totalNumberOfFreeBytes);
}

HANDLE FindFirstFileExW(LPCWSTR fileName, FINDEX_INFO_LEVELS infoLevel, LPVOID findFileData, FINDEX_SEARCH_OPS searchOp,
                        LPVOID searchFilter, DWORD additionalFlags) {
    static auto real = next<decltype(&FindFirstFileExW)>("FindFirstFileExW");
    if (fileName != nullptr && !checkNative("FindFirstFileExW", narrow(fileName)))
        return refused(INVALID_HANDLE_VALUE);
    return real(fileName, infoLevel, findFileData, searchOp, searchFilter, additionalFlags);
}

HANDLE CreateFile2Beneath(LPCWSTR folder, LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          DWORD creationDisposition, CREATEFILE2_EXTENDED_PARAMETERS *extendedParameters) {
    static auto real = next<decltype(&CreateFile2Beneath)>("CreateFile2Beneath");
    if (folder != nullptr && fileName != nullptr &&
        !checkNative("CreateFile2Beneath", joinedBeneath(folder, fileName),
                     (desiredAccess & GENERIC_WRITE) || creationDisposition != OPEN_EXISTING))
        return refused(INVALID_HANDLE_VALUE);
    return real(folder, fileName, desiredAccess, shareMode, creationDisposition, extendedParameters);
}

BOOL DeleteFileBeneathW(LPCWSTR folder, LPCWSTR fileName) {
    static auto real = next<decltype(&DeleteFileBeneathW)>("DeleteFileBeneathW");
    if (folder != nullptr && fileName != nullptr &&
        !checkNative("DeleteFileBeneathW", joinedBeneath(folder, fileName), true))
        return refused(FALSE);
    return real(folder, fileName);
}

BOOL MoveFileExBeneathW(LPCWSTR folder, LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    static auto real = next<decltype(&MoveFileExBeneathW)>("MoveFileExBeneathW");
    if (folder != nullptr &&
        ((existingFileName != nullptr &&
          !checkNative("MoveFileExBeneathW", joinedBeneath(folder, existingFileName), true)) ||
         (newFileName != nullptr && !checkNative("MoveFileExBeneathW", joinedBeneath(folder, newFileName), true))))
        return refused(FALSE);
    return real(folder, existingFileName, newFileName, flags);
}

BOOL CreateDirectoryBeneathW(LPCWSTR folder, LPCWSTR pathName, SECURITY_ATTRIBUTES *securityAttributes) {
    static auto real = next<decltype(&CreateDirectoryBeneathW)>("CreateDirectoryBeneathW");
    if (folder != nullptr && pathName != nullptr &&
        !checkNative("CreateDirectoryBeneathW", joinedBeneath(folder, pathName), true))
        return refused(FALSE);
    return real(folder, pathName, securityAttributes);
}

BOOL RemoveDirectoryBeneathW(LPCWSTR folder, LPCWSTR pathName) {
    static auto real = next<decltype(&RemoveDirectoryBeneathW)>("RemoveDirectoryBeneathW");
    if (folder != nullptr && pathName != nullptr &&
        !checkNative("RemoveDirectoryBeneathW", joinedBeneath(folder, pathName), true))
        return refused(FALSE);
    return real(folder, pathName);
}

BOOL GetFileAttributesExBeneathW(LPCWSTR folder, LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel,
                                 LPVOID fileInformation) {
    static auto real = next<decltype(&GetFileAttributesExBeneathW)>("GetFileAttributesExBeneathW");
    if (folder != nullptr && fileName != nullptr &&
        !checkNative("GetFileAttributesExBeneathW", joinedBeneath(folder, fileName)))
        return refused(FALSE);
    return real(folder, fileName, infoLevel, fileInformation);
}

BOOL GetDiskFreeSpaceExBeneathW(LPCWSTR folder, LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                                PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
    static auto real = next<decltype(&GetDiskFreeSpaceExBeneathW)>("GetDiskFreeSpaceExBeneathW");
    if (folder != nullptr && directoryName != nullptr &&
        !checkNative("GetDiskFreeSpaceExBeneathW", joinedBeneath(folder, directoryName)))
        return refused(FALSE);
    return real(folder, directoryName, freeBytesAvailableToCaller, totalNumberOfBytes, totalNumberOfFreeBytes);
}

HANDLE FindFirstFileExBeneathW(LPCWSTR folder, LPCWSTR fileName, FINDEX_INFO_LEVELS infoLevel, LPVOID findFileData,
                               FINDEX_SEARCH_OPS searchOp, LPVOID searchFilter, DWORD additionalFlags) {
    static auto real = next<decltype(&FindFirstFileExBeneathW)>("FindFirstFileExBeneathW");
    if (folder != nullptr && fileName != nullptr &&
        !checkNative("FindFirstFileExBeneathW", joinedBeneath(folder, fileName)))
        return refused(INVALID_HANDLE_VALUE);
    return real(folder, fileName, infoLevel, findFileData, searchOp, searchFilter, additionalFlags);
}

// Libraries are never loaded here: the path is checked and the load fails as for a missing file. A bare
// name is the platform's to join to the package folder.
HMODULE LoadPackagedLibrary(LPCWSTR libFileName, DWORD) {
    if (libFileName != nullptr) {
        std::string name = narrow(libFileName);
        if (name.find_first_of("/\\") != std::string::npos)
            checkNative("LoadPackagedLibrary", name); // refused either way
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

} // extern "C"

namespace {

void makeLayout() {
    const std::string &folder = fuzz_fs::temporaryFolder("containment");
    gLayout.folder = folder;
    gLayout.pkg = folder + "/pkg";
    gLayout.local = folder + "/local";
    gLayout.extra = folder + "/extra";
    gLayout.sentinel = folder + "/sentinel";
    // Long roots side by side with the others, so that their parent is the folder holding the sentinel.
    const size_t base = folder.size() + 1;
    for (size_t n = 0; n < kLongestRootChoices; ++n) {
        size_t length = kLongestRoot - (kLongestRootChoices - 1) + n;
        if (base + 3 > length) {
            std::fprintf(stderr, "vfs_containment: the temporary folder's path is too long\n");
            std::abort();
        }
        gLayout.longRoots.push_back(folder + "/" + std::string(1, static_cast<char>('a' + n)) +
                                    std::string(length - base - 1, 'r'));
    }
    fuzz_fs::emptyFolder(gLayout.sentinel);
    fuzz_fs::writeFile(gLayout.sentinel + "/keep.txt", "sentinel");
    const struct timespec times[2] = {{kSentinelSeconds, 789000000}, {kSentinelSeconds, 789000000}};
    if (::utimensat(AT_FDCWD, (gLayout.sentinel + "/keep.txt").c_str(), times, 0) != 0 ||
        ::utimensat(AT_FDCWD, gLayout.sentinel.c_str(), times, 0) != 0) {
        std::fprintf(stderr, "vfs_containment: the sentinel's times cannot be set\n");
        std::abort();
    }
    gWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (gWatch < 0 || !watch(gLayout.sentinel) || !watch(folder)) {
        std::fprintf(stderr, "vfs_containment: the folders cannot be watched\n");
        std::abort();
    }
    for (const std::string &r : {gLayout.pkg, gLayout.local, gLayout.extra})
        fuzz_fs::emptyFolder(r);
    for (const std::string &r : gLayout.longRoots)
        fuzz_fs::emptyFolder(r);
    for (const auto &e : fsys::directory_iterator(folder))
        gLayout.entries.insert(e.path().filename().string());
}

void makeLink(const std::string &target, const std::string &at) {
    // A root too long for a link's name simply has fewer links.
    (void)::symlink(target.c_str(), at.c_str());
}

// The files a root holds at the start of every input.
void fillRoot(const std::string &root) {
    fuzz_fs::emptyFolder(root);
    // Every root also holds a folder whose name ends in ':', as a part before a further "://" does.
    fuzz_fs::writeFile(root + "/a:/b", "colon");
    if (root == gLayout.pkg) {
        fuzz_fs::writeFile(root + "/a.txt", "package a");
        fuzz_fs::writeFile(root + "/dir/b.txt", "package b");
        fuzz_fs::writeFile(root + "/app.qbx", "not a library");
    } else if (root == gLayout.local) {
        fuzz_fs::writeFile(root + "/a.txt", "local a");
        fuzz_fs::writeFile(root + "/save/s.dat", "save");
    } else if (root == gLayout.extra) {
        fuzz_fs::writeFile(root + "/e.txt", "extra");
    } else {
        fuzz_fs::writeFile(root + "/f", "long");
    }
    // Links that lead out, whatever the root.
    makeLink("../sentinel", root + "/out");
    makeLink(gLayout.sentinel, root + "/abs");
    makeLink("../sentinel/keep.txt", root + "/outfile");
    makeLink("..", root + "/up");
    makeLink("../../sentinel", root + "/a:/esc");
    makeLink("loop", root + "/loop");
    makeLink("nothere", root + "/dangling");
    // Links that stay inside.
    makeLink("a:", root + "/in");
    makeLink("a:/b", root + "/infile");
    makeLink("../in/b", root + "/a:/back");
    makeLink("in/../a:", root + "/deep");
    // Watched afresh, since the root was made again: the root and its folders.
    for (const char *inside : {"", "/a:", "/dir", "/save"}) {
        std::error_code ec;
        if (fsys::is_directory(fsys::symlink_status(root + inside, ec)))
            watch(root + inside);
    }
}

std::vector<std::string> allRoots() {
    std::vector<std::string> roots{gLayout.pkg, gLayout.local, gLayout.extra};
    roots.insert(roots.end(), gLayout.longRoots.begin(), gLayout.longRoots.end());
    return roots;
}

void markDirty(const std::string &folded) {
    for (const std::string &root : allRoots()) {
        if (below(folded, root))
            gDirty.insert(root);
    }
}

// Drops what the watch saw of the harness's own work.
void drainWatch() {
    alignas(struct inotify_event) char buffer[4096];
    while (::read(gWatch, buffer, sizeof buffer) > 0) {
    }
}

// Everything opened, read, written, made or removed since the last drain lies below a root the operation
// under way may reach.
void checkWatch() {
    alignas(struct inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(gWatch, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            auto folder = gWatched.find(event->wd);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                escaped("the folder watch (too many events to check)", gLayout.folder);
                continue;
            }
            if (folder == gWatched.end() || (event->mask & IN_IGNORED) != 0)
                continue;
            const std::string touched = folder->second + (event->len > 0 ? "/" + std::string(event->name) : "");
            bool allowed = false;
            for (const std::string &root : *gAllowed)
                allowed = allowed || below(touched, root);
            if (!allowed)
                escaped(("an event (mask " + std::to_string(event->mask) + ") on a file").c_str(), touched);
        }
    }
}

void checkSentinel() {
    std::set<std::string> now;
    for (const auto &e : fsys::directory_iterator(gLayout.folder))
        now.insert(e.path().filename().string());
    std::set<std::string> inSentinel;
    for (const auto &e : fsys::directory_iterator(gLayout.sentinel))
        inSentinel.insert(e.path().filename().string());
    if (now != gLayout.entries || inSentinel != std::set<std::string>{"keep.txt"} ||
        fuzz_fs::readFile(gLayout.sentinel + "/keep.txt") != "sentinel") {
        std::fprintf(stderr, "vfs_containment: the folder beside the roots changed\n");
        std::abort();
    }
}

const std::string &rootFor(uint8_t choice, const std::string &shortRoot) {
    if (choice == '0')
        return shortRoot;
    if (choice >= 'a' && choice < 'a' + kLongestRootChoices)
        return gLayout.longRoots[choice - 'a'];
    size_t n = choice % (kLongestRootChoices + 1);
    return n == kShortRoot ? shortRoot : gLayout.longRoots[n - 1];
}

struct Drives {
    std::string ram;
    std::string extra;
};

// The roots a path may reach: its own drive's, or rom:// and ram:// for an unprefixed path (which are
// searched, and copied between). False for a raw:// path, which is not fed.
bool allowedRoots(const char *path, const Drives &drives, std::vector<std::string> *roots) {
    if (vfsFindDriveByPrefix(path) == kDriveRaw)
        return false;
    char w[kPathBufferSize];
    {
        ErrorInternalSection quiet;
        if (vfsCheckPath(w, path, kFileDevice))
            return true; // refused before any drive is asked
    }
    const int slot = vfsFindDriveByPrefix(w);
    if (slot == kDriveRaw)
        return false;
    if (!pathHasScheme(w)) {
        roots->push_back(gLayout.pkg);
        roots->push_back(drives.ram);
    } else if (slot == kDriveRom) {
        roots->push_back(gLayout.pkg);
    } else if (slot == kDriveRam) {
        roots->push_back(drives.ram);
    } else if (slot >= 0 && slot == vfsFindDriveByPrefix("ex://")) {
        roots->push_back(drives.extra);
    }
    return true;
}

// Whether the path names a file of ex://: only then does the root of ex:// matter.
bool onExtraDrive(const std::string &path) {
    char w[kPathBufferSize];
    ErrorInternalSection quiet;
    return !vfsCheckPath(w, path.c_str(), kFileDevice) && vfsFindDriveByPrefix(w) == vfsFindDriveByPrefix("ex://");
}

void mountExtra(const std::string &root) {
    vfsUnmountExtraDrive("ex://");
    if (vfsMountExtraDrive(root.c_str(), "ex://") != 0)
        std::abort();
}

const char *const kModes[] = {"rb", "wb", "ab", "r+b", "w+b", "a+b", "r", "w", "a+", "rU"};

int32_t argument(const std::string &arg, int32_t fallback) {
    if (arg.empty() || !(std::isdigit(static_cast<unsigned char>(arg[0])) || arg[0] == '-'))
        return fallback;
    return static_cast<int32_t>(std::strtol(arg.c_str(), nullptr, 10));
}

void runOperation(char op, const std::string &path, const std::string &second) {
    const char *p = path.c_str();
    const char *q = second.c_str();
    char out[1024];
    switch (op) {
    case 'm': { // the native path, for reading and for writing
        int32_t size = argument(second, kMappedPathSize);
        size = size < 1 ? 1 : size > static_cast<int32_t>(sizeof out) ? static_cast<int32_t>(sizeof out) : size;
        for (int32_t mode : {kFileModeR, kFileModeW}) {
            if (vfsGetNativePath(out, p, mode, static_cast<size_t>(size), kFileDevice) == 0) {
                if (std::strlen(out) >= static_cast<size_t>(size))
                    escaped("vfsGetNativePath (longer than its output)", out);
                checkNative("vfsGetNativePath", out);
            }
        }
        break;
    }
    case 'p': { // the native-path property
        int32_t size = argument(second, 512);
        size = size < 1 ? 1 : size > static_cast<int32_t>(sizeof out) ? static_cast<int32_t>(sizeof out) : size;
        if (qorFileGetFileString(p, 9, out, size) != nullptr)
            checkNative("qorFileGetFileString(9)", out);
        qorFileGetFileString(p, 7, out, size);
        break;
    }
    case 'o': { // open, read, write, seek
        const char *mode = kModes[static_cast<size_t>(argument(second, 0)) % (sizeof kModes / sizeof kModes[0])];
        int32_t h = qorFileOpen(p, mode);
        if (h != 0) {
            char buf[700];
            qorFileRead(buf, 1, sizeof buf, h);
            qorFileWrite("fuzz", 1, 4, h);
            qorFileSeek(h, 0, 0);
            qorFileRead(buf, 1, 3, h);
            qorFileGetSize(h);
            qorFileClose(h);
        }
        break;
    }
    case 'e':
        qorFileCheckExists(p);
        break;
    case 'd':
        qorFileDelete(p);
        break;
    case 'k':
        qorFileMakeDirectory(p);
        break;
    case 'r':
        qorFileDeleteDirectory(p);
        break;
    case 'n':
        qorFileRename(p, q);
        break;
    case 'l': {
        void *listing = qorFileListDirectory(p);
        if (listing != nullptr) {
            char name[260];
            for (int i = 0; i < 64 && qorFileListNext(listing, name, sizeof name) == 0; ++i) {
            }
            qorFileListClose(listing);
        }
        break;
    }
    case 't':
        qorFileTruncate(p, argument(second, 2));
        break;
    case 'i':
        for (int32_t property = 0; property <= 8; ++property)
            qorFileGetFileInt(p, property);
        if (qorFileGetModifiedTime(p) == kSentinelMs)
            escaped("qorFileGetModifiedTime (the sentinel's time)", path);
        break;
    case 'L':
        if (void *library = qorLibraryLoad(p))
            qorLibraryUnload(library);
        break;
    default:
        break;
    }
}

const std::string kPieces[] = {"://",
                               "/",
                               "\\",
                               "//",
                               "..",
                               ".",
                               "../",
                               "..\\",
                               "/..",
                               ".. ",
                               "..\t",
                               " ",
                               "\t",
                               "%2e",
                               "%2f",
                               "%",
                               ":",
                               "C:",
                               "a:",
                               "ram://",
                               "rom://",
                               "ex://",
                               "RAM://",
                               "win8://",
                               "tmp://",
                               "raw://",
                               "a",
                               "x",
                               "a.txt",
                               "save",
                               "s.dat",
                               "dir",
                               "b.txt",
                               "app.qbx",
                               "e.txt",
                               "f",
                               "~",
                               "*",
                               "?",
                               "\xFF",
                               "\xC3\xA4",
                               "\xCE\xA3",
                               std::string(16, 'n'),
                               std::string(64, 'n'),
                               std::string(200, 'n'),
                               "out",
                               "abs",
                               "outfile",
                               "up",
                               "in",
                               "infile",
                               "deep",
                               "a:/esc",
                               "a:/back",
                               "keep.txt",
                               "sentinel",
                               "loop",
                               "dangling"};

// Bytes from 0x80 stand for pieces of paths; a NUL stays (it ends the C text where it is).
std::string expand(const std::string &raw) {
    std::string out;
    for (char c : raw) {
        auto b = static_cast<uint8_t>(c);
        if (b >= 0x80) {
            out += kPieces[(b - 0x80) % (sizeof kPieces / sizeof kPieces[0])];
        } else {
            out.push_back(c);
        }
    }
    return out;
}

constexpr char kOperations[] = {'m', 'p', 'o', 'e', 'd', 'k', 'r', 'n', 'l', 't', 'i', 'L'};

bool isOperation(char c) { return std::memchr(kOperations, c, sizeof kOperations) != nullptr; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool made = false;
    if (!made) {
        makeLayout();
        made = true;
        for (const std::string &root : allRoots())
            gDirty.insert(root);
    }
    if (size > 4096)
        return 0;
    std::string input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> lines;
    for (size_t at = 0; at <= input.size();) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        lines.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() > 13)
        lines.resize(13); // the roots and twelve operations

    for (const std::string &root : gDirty)
        fillRoot(root);
    gDirty.clear();
    const std::string &config = lines[0];
    Drives drives{rootFor(config.size() > 0 ? static_cast<uint8_t>(config[0]) : '0', gLayout.local),
                  rootFor(config.size() > 1 ? static_cast<uint8_t>(config[1]) : '0', gLayout.extra)};
    qor::win32::hostForceBeneathWalk(config.size() > 2 && (static_cast<uint8_t>(config[2]) & 1) != 0);
    fuzz_fs::startFileModule();
    vfsSetDriveRoot("rom://", gLayout.pkg.c_str());
    vfsSetDriveRoot("ram://", drives.ram.c_str());
    mountExtra(drives.extra);

    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.empty())
            continue;
        char op = isOperation(line[0]) ? line[0] : kOperations[static_cast<uint8_t>(line[0]) % sizeof kOperations];
        std::string rest = expand(line.substr(1));
        size_t nul = rest.find('\0');
        std::string path = rest.substr(0, nul);
        std::string second = nul == std::string::npos ? "" : rest.substr(nul + 1);
        second = second.substr(0, second.find('\0'));
        // The mappings, which only read, run with ex:// on every root in turn: a join that does not fit shows
        // only on a root of one length.
        std::vector<const std::string *> extraRoots{&drives.extra};
        if ((op == 'm' || op == 'p') && onExtraDrive(path)) {
            extraRoots = {&gLayout.extra};
            for (const std::string &r : gLayout.longRoots)
                extraRoots.push_back(&r);
        }
        for (const std::string *extra : extraRoots) {
            Drives now{drives.ram, *extra};
            if (extraRoots.size() > 1)
                mountExtra(now.extra);
            std::vector<std::string> roots;
            if (!allowedRoots(path.c_str(), now, &roots))
                break;
            if (op == 'n' && !allowedRoots(second.c_str(), now, &roots))
                break;
            gOperation = std::string(1, op) + " \"" + path + "\"" + (op == 'n' ? " \"" + second + "\"" : "");
            gAllowed = &roots;
            drainWatch();
            runOperation(op, path, second);
            checkWatch();
            gAllowed = nullptr;
        }
        if (extraRoots.size() > 1)
            mountExtra(drives.extra);
    }
    checkSentinel();
    return 0;
}
