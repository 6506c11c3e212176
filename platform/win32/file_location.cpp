// Where a Win32 file call finds its file: plain native paths and paths confined beneath a folder.
#include "platform/win32/file_location.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32/error_codes.h"
#include "platform/win32/last_error.h"
#include "platform/win32/path_beneath.h"

namespace qor::win32 {
namespace {

// Starts over while a signal interrupts the open (EINTR), and adds O_CLOEXEC here so that no
// caller has to remember it.
int openRetrying(const char *path, int flags, mode_t mode) noexcept {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A confined path without its trailing '/', split at its last '/': the directory beneath the folder ("" for
// the folder itself) and the last part.
void splitBeneath(const std::string &path, std::string &directory, std::string &last) {
    // "a/b/" gives "a" and "b", "b" gives "" and "b", and "" or "/" gives two empty strings, which
    // entry() then refuses.
    std::string p = path;
    while (!p.empty() && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        directory.clear();
        last = p;
    } else {
        directory = p.substr(0, slash);
        last = p.substr(slash + 1);
    }
}

} // namespace

// The size test keeps a lone "/" from being stripped to nothing, so the root is its own parent.
// "/usr/" gives "/", "a/b/" gives "a", and "a" or "" gives ".".
std::string parentOf(const std::string &path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

// Gives "b" for "a/b/" and the whole string for a path without '/'; for "/" the last part is
// empty.
std::string lastPartOf(const std::string &path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Only a directory that entry() opened is closed; AT_FDCWD is never owned.
LocationEntry::~LocationEntry() {
    if (owned_ && dir_ >= 0)
        ::close(dir_);
}

FileLocation FileLocation::plain(std::string nativePath) { return FileLocation(-1, std::move(nativePath)); }

FileLocation FileLocation::beneath(int folderFd, std::string path) { return FileLocation(folderFd, std::move(path)); }

int FileLocation::open(int flags, mode_t mode) const noexcept {
    if (confined())
        return openBeneath(folderFd_, path_, flags | O_CLOEXEC, mode);
    return openRetrying(path_.c_str(), flags, mode);
}

bool FileLocation::entry(LocationEntry &out) const {
    if (!confined()) {
        out.dir_ = AT_FDCWD;
        out.owned_ = false;
        out.name_ = path_;
        return true;
    }
    std::string directory;
    splitBeneath(path_, directory, out.name_);
    // EXDEV is the value setLastError turns into ERROR_BAD_PATHNAME for a confined location.
    if (out.name_.empty() || out.name_ == "." || out.name_ == "..") {
        errno = EXDEV;
        return false;
    }
    // O_PATH is enough, since the descriptor only serves as the starting point of *at calls; it
    // cannot be read or synced.
    int fd = openBeneath(folderFd_, directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.dir_ = fd;
    out.owned_ = true;
    return true;
}

// Confined, "a/b" with "C" becomes "a/C" and "b" becomes "C"; plain, "b" becomes "./C".
FileLocation FileLocation::withLastPart(const std::string &name) const {
    if (!confined())
        return plain(parentOf(path_) + "/" + name);
    std::string directory, last;
    splitBeneath(path_, directory, last);
    return FileLocation(folderFd_, directory.empty() ? name : directory + "/" + name);
}

// Looks again for the directory alone, so it is meant to be called after a lookup has already
// failed. Building the strings can throw, and since the function is noexcept, that too ends as
// ERROR_PATH_NOT_FOUND.
DWORD FileLocation::notFoundError() const noexcept {
    try {
        if (confined()) {
            std::string directory, last;
            splitBeneath(path_, directory, last);
            int fd = openBeneath(folderFd_, directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return ERROR_PATH_NOT_FOUND;
            ::close(fd);
            return ERROR_FILE_NOT_FOUND;
        }
        struct stat st;
        if (::stat(parentOf(path_).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return ERROR_FILE_NOT_FOUND;
    } catch (...) {
    }
    return ERROR_PATH_NOT_FOUND;
}

// EXDEV has its special meaning only for a confined location; for a plain one it goes through the
// errno table like other errors.
void FileLocation::setLastError(int errnoValue) const noexcept {
    if (errnoValue == ENOENT)
        SetLastError(notFoundError());
    else if (errnoValue == EXDEV && confined())
        SetLastError(ERROR_BAD_PATHNAME);
    else
        setLastErrorFromErrno(errnoValue);
}

} // namespace qor::win32
