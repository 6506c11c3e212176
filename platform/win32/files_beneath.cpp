// Win32 file calls confined to a folder: each opens the folder, looks the path up beneath it (case ignored,
// never leaving it) and runs the body its plain namesake runs.
#include "platform/win32/files_beneath.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/win32/files_host.h"
#include "platform/win32/files_internal.h"
#include "platform/win32/path_beneath.h"
#include "platform/win32/path_fold.h"

namespace qor::win32 {
namespace {

// Opens the folder of a confined call; false with the last error set.
bool openFolder(LPCWSTR folder, UniqueFd &out) {
    std::string native;
    // The folder itself goes through the ordinary lookup and may lie anywhere; the confinement
    // starts only at the descriptor opened here.
    if (!resolveWidePath(folder, native))
        return false;
    int fd;
    do {
        // O_PATH gives a descriptor that serves as a starting point for lookups but not for
        // reading, so the folder need not be readable. O_DIRECTORY makes the open fail with
        // ENOTDIR when the name is a plain file.
        fd = ::open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // The folder only leads to the file the caller asked for, so a missing one is reported as
        // a missing path and not as a missing file.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno));
        return false;
    }
    out = UniqueFd(fd);
    return true;
}

// The native form of a path beneath the folder (see nativePathFromWide); false with the last error set.
bool pathBeneath(LPCWSTR path, std::string &out, bool allowWildcards = false) {
    // The conversion hands its error back by value. It is copied to the last error only on
    // failure, so a successful conversion does not disturb the last error here.
    DWORD error = ERROR_SUCCESS;
    if (!nativePathFromWide(path, out, error, allowWildcards)) {
        SetLastError(error);
        return false;
    }
    return true;
}

// The folder held open for one call and the location of a path beneath it, its case looked up there.
class Confined {
public:
    // Must succeed before locate or folder is used, since both work from the descriptor stored
    // here.
    bool open(LPCWSTR folder) { return openFolder(folder, folder_); }
    // The location of a path beneath the open folder; none, with the last error set, when the path cannot be
    // converted.
    std::optional<FileLocation> locate(LPCWSTR path) const {
        std::string native;
        // Wildcards stay disallowed, so a name with a wildcard is refused here; only the find call
        // converts its path with them allowed.
        if (!pathBeneath(path, native))
            return std::nullopt;
        return FileLocation::beneath(folder_.get(), resolveBeneathIgnoringCase(folder_.get(), native));
    }
    int folder() const noexcept { return folder_.get(); }

private:
    UniqueFd folder_;
};

} // namespace
} // namespace qor::win32

using namespace qor::win32;

extern "C" HANDLE CreateFile2Beneath(LPCWSTR folder, LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                     DWORD creationDisposition, CREATEFILE2_EXTENDED_PARAMETERS *extendedParameters) {
    return guardedEntry(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
        // The requested test failure is asked for first, so it strikes before the folder is
        // touched. It also uses up one pending failure even when the parameters would have been
        // refused anyway.
        if (fileCallFails(FileCall::CreateFile2) ||
            !createFileParametersValid(desiredAccess, shareMode, creationDisposition, extendedParameters))
            return INVALID_HANDLE_VALUE;
        // Lives until the body below has returned, which keeps the folder descriptor open while
        // the location found beneath it is in use.
        Confined call;
        std::optional<FileLocation> location;
        // The order matters: locate runs only once the folder is open. Either step has already set
        // the last error when it fails.
        if (!call.open(folder) || !(location = call.locate(fileName)))
            return INVALID_HANDLE_VALUE;
        return createFileAt(*location, desiredAccess, shareMode, creationDisposition);
    });
}

extern "C" BOOL DeleteFileBeneathW(LPCWSTR folder, LPCWSTR fileName) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        if (fileCallFails(FileCall::DeleteFile))
            return FALSE;
        Confined call;
        std::optional<FileLocation> location;
        if (!call.open(folder) || !(location = call.locate(fileName)))
            return FALSE;
        return deleteFileAt(*location);
    });
}

extern "C" BOOL MoveFileExBeneathW(LPCWSTR folder, LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        if (fileCallFails(FileCall::MoveFileEx) || !moveFlagsValid(flags))
            return FALSE;
        Confined call;
        std::optional<FileLocation> source, destination;
        std::string given;
        // The destination is converted a second time because locate replaces its case with that
        // found on disk. With a.txt present, a move to A.TXT locates a.txt, and only the name as
        // given still says A.TXT.
        if (!call.open(folder) || !(source = call.locate(existingFileName)) ||
            !(destination = call.locate(newFileName)) || !pathBeneath(newFileName, given))
            return FALSE;
        return moveFileAt(*source, *destination, lastPartOf(given), flags);
    });
}

extern "C" BOOL CreateDirectoryBeneathW(LPCWSTR folder, LPCWSTR pathName, SECURITY_ATTRIBUTES *securityAttributes) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        // The attributes are checked before the folder is opened, so a call with both bad
        // attributes and a missing folder fails on the attributes.
        if (fileCallFails(FileCall::CreateDirectory) || !createDirectoryParametersValid(securityAttributes))
            return FALSE;
        Confined call;
        std::optional<FileLocation> location;
        if (!call.open(folder) || !(location = call.locate(pathName)))
            return FALSE;
        return createDirectoryAt(*location);
    });
}

extern "C" BOOL RemoveDirectoryBeneathW(LPCWSTR folder, LPCWSTR pathName) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        if (fileCallFails(FileCall::RemoveDirectory))
            return FALSE;
        Confined call;
        std::optional<FileLocation> location;
        if (!call.open(folder) || !(location = call.locate(pathName)))
            return FALSE;
        return removeDirectoryAt(*location);
    });
}

extern "C" BOOL GetFileAttributesExBeneathW(LPCWSTR folder, LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel,
                                            LPVOID fileInformation) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        // This check has to come before the cast below, which relies on the level and the pointer
        // having been accepted.
        if (fileCallFails(FileCall::GetFileAttributesEx) || !fileAttributesParametersValid(infoLevel, fileInformation))
            return FALSE;
        Confined call;
        std::optional<FileLocation> location;
        if (!call.open(folder) || !(location = call.locate(fileName)))
            return FALSE;
        return fileAttributesAt(*location, *static_cast<WIN32_FILE_ATTRIBUTE_DATA *>(fileInformation));
    });
}

extern "C" BOOL GetDiskFreeSpaceExBeneathW(LPCWSTR folder, LPCWSTR directoryName,
                                           PULARGE_INTEGER freeBytesAvailableToCaller,
                                           PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        if (fileCallFails(FileCall::GetDiskFreeSpaceEx))
            return FALSE;
        Confined call;
        std::optional<FileLocation> location;
        // The directory is looked up like any other path beneath the folder, so the space reported
        // belongs to the place found there.
        if (!call.open(folder) || !(location = call.locate(directoryName)))
            return FALSE;
        return diskFreeSpaceAt(*location, freeBytesAvailableToCaller, totalNumberOfBytes, totalNumberOfFreeBytes);
    });
}

extern "C" HANDLE FindFirstFileExBeneathW(LPCWSTR folder, LPCWSTR fileName, FINDEX_INFO_LEVELS infoLevel,
                                          LPVOID findFileData, FINDEX_SEARCH_OPS searchOp, LPVOID searchFilter,
                                          DWORD additionalFlags) {
    return guardedEntry(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
        if (fileCallFails(FileCall::FindFirstFileEx) ||
            !findParametersValid(infoLevel, findFileData, searchOp, searchFilter, additionalFlags))
            return INVALID_HANDLE_VALUE;
        Confined call;
        std::string path;
        // Wildcards are let through for the whole path here, because the pattern is split off only
        // after the conversion.
        if (!call.open(folder) || !pathBeneath(fileName, path, true))
            return INVALID_HANDLE_VALUE;
        size_t slash = path.rfind('/');
        std::string searched = slash == std::string::npos ? std::string() : path.substr(0, slash);
        std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
        // A path that is empty or ends in a slash names no entry to look for.
        if (pattern.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // Only the searched folder is looked up, since the pattern is matched against entries and
        // names none itself. The path is already converted, and locate would refuse its wildcards,
        // so the location is built directly.
        FileLocation location =
            FileLocation::beneath(call.folder(), resolveBeneathIgnoringCase(call.folder(), searched));
        return findFirstAt(location, pattern, *static_cast<WIN32_FIND_DATAW *>(findFileData));
    });
}
