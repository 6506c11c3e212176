/*
 * Runs Win32 directory searches over a POSIX directory stream. FindFirstFileExW splits its path
 * into a folder and a pattern; findFirstAt opens the folder, takes the first match and puts the
 * search in the handle table. FindNextFileW finds the search by its handle and reads on in the
 * same stream. Both fill the caller's data through nextMatch, which tells the end of the folder
 * from a read error by errno, so errno must be read before anything can change it.
 */
#include "platform/win32/find.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/files_host.h"
#include "platform/win32/files_internal.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/path_fold.h"

namespace qor::win32 {
namespace {

class FindSearch final : public Win32Object {
public:
    // closedir also closes the descriptor that fdopendir took over, so once the stream exists
    // findFirstAt can simply return on failure and dropping the search releases everything.
    ~FindSearch() override {
        if (dir)
            ::closedir(dir);
        if (confiningFolder >= 0)
            ::close(confiningFolder);
    }
    ObjectKind kind() const noexcept override { return ObjectKind::FindSearch; }

    std::mutex mutex; // guards dir between FindNextFileW calls on one handle from several threads
    DIR *dir = nullptr;
    std::string pattern;
    // A confined search: its folder's descriptor (the search's own) and the searched folder beneath it.
    int confiningFolder = -1;
    std::string searched;
};

// The facts of an entry: what a link points at (for a confined search, only while that lies beneath its
// folder); a dangling link, or one that leads out, reports itself.
bool entryFacts(FindSearch &search, const char *name, FileFacts &facts) {
    int error = 0;
    if (search.confiningFolder >= 0) {
        // With searched "a/b", entry x is looked up as "a/b/x"; when searched is empty the bare
        // name is used.
        FileLocation entry = FileLocation::beneath(search.confiningFolder,
                                                   search.searched.empty() ? name : search.searched + "/" + name);
        if (fileFactsOf(entry, facts, error))
            return true;
    } else if (fileFactsAt(::dirfd(search.dir), name, true, facts, error)) {
        return true;
    }
    return fileFactsAt(::dirfd(search.dir), name, false, facts, error);
}

// Fills data with the next entry that matches; false at the end of the folder.
bool nextMatch(FindSearch &search, WIN32_FIND_DATAW &data) {
    std::u16string wide;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // It is cleared before each read because work on a skipped entry may have set it.
        errno = 0;
        dirent *entry = ::readdir(search.dir);
        if (!entry)
            return false;
        const char *name = entry->d_name;
        if (!nameMatchesPattern(name, search.pattern))
            continue;
        // The name must leave room for its terminating zero: MAX_PATH - 1 units still fit, while a
        // name of MAX_PATH units is skipped.
        if (!utf16FromUtf8(name, wide) || wide.size() >= MAX_PATH)
            continue;
        FileFacts facts;
        if (!entryFacts(search, name, facts))
            continue; // removed since the folder was read
        // Supplies the zero that ends cFileName and clears the fields copyTo leaves alone. This
        // happens only on a match, so a failed call leaves the caller's data untouched.
        std::memset(&data, 0, sizeof data);
        facts.copyTo(data);
        std::memcpy(data.cFileName, wide.data(), wide.size() * sizeof(char16_t));
        return true;
    }
}

} // namespace

bool findParametersValid(FINDEX_INFO_LEVELS infoLevel, LPVOID findFileData, FINDEX_SEARCH_OPS searchOp,
                         LPVOID searchFilter, DWORD additionalFlags) noexcept {
    if ((infoLevel != FindExInfoStandard && infoLevel != FindExInfoBasic) || searchOp != FindExSearchNameMatch ||
        searchFilter || additionalFlags || !findFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

HANDLE findFirstAt(const FileLocation &folder, const std::string &pattern, WIN32_FIND_DATAW &data) {
    auto search = std::make_shared<FindSearch>();
    search->pattern = pattern;
    int fd = folder.open(O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        // On success the stream owns fd; on failure fd still has to be closed here.
        search->dir = ::fdopendir(fd);
        if (!search->dir)
            ::close(fd);
    }
    if (!search->dir) {
        if (errno == ENOENT || errno == ENOTDIR)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            folder.setLastError(errno);
        return INVALID_HANDLE_VALUE;
    }
    if (folder.confined()) {
        // The search outlives this call, so it needs a descriptor that does not depend on the
        // location's.
        search->confiningFolder = ::fcntl(folder.folder(), F_DUPFD_CLOEXEC, 0);
        if (search->confiningFolder < 0) {
            setLastErrorFromErrno(errno);
            return INVALID_HANDLE_VALUE;
        }
        search->searched = folder.path();
    }
    // No lock is needed, as no other thread can reach the search before it has a handle.
    if (!nextMatch(*search, data)) {
        SetLastError(errno ? errorFromErrno(errno) : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return handleInsert(search);
}

} // namespace qor::win32

using namespace qor::win32;

extern "C" HANDLE FindFirstFileExW(LPCWSTR fileName, FINDEX_INFO_LEVELS infoLevel, LPVOID findFileData,
                                   FINDEX_SEARCH_OPS searchOp, LPVOID searchFilter, DWORD additionalFlags) {
    return guardedEntry(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
        if (fileCallFails(FileCall::FindFirstFileEx))
            return INVALID_HANDLE_VALUE;
        if (!findParametersValid(infoLevel, findFileData, searchOp, searchFilter, additionalFlags))
            return INVALID_HANDLE_VALUE;
        std::string path;
        DWORD error = ERROR_SUCCESS;
        if (!nativePathFromWide(fileName, path, error, true)) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
        if (pattern.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        return findFirstAt(FileLocation::plain(resolvePathIgnoringCase(folder)), pattern,
                           *static_cast<WIN32_FIND_DATAW *>(findFileData));
    });
}

extern "C" BOOL FindNextFileW(HANDLE findFile, WIN32_FIND_DATAW *findFileData) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        if (fileCallFails(FileCall::FindNextFile))
            return FALSE;
        auto search = handleLookupAs<FindSearch>(findFile, ObjectKind::FindSearch);
        if (!search) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (!findFileData) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Declared after search so that it unlocks first: if FindClose ran meanwhile, search may
        // be the last reference, and the mutex must not be destroyed while locked.
        std::lock_guard lock(search->mutex);
        if (!nextMatch(*search, *findFileData)) {
            SetLastError(errno ? errorFromErrno(errno) : ERROR_NO_MORE_FILES);
            return FALSE;
        }
        return TRUE;
    });
}

extern "C" BOOL FindClose(HANDLE findFile) {
    if (!handleClose(findFile, ObjectKind::FindSearch)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
