#pragma once
// Lookups confined to a folder: a path beneath a folder descriptor is resolved so that no part of it leaves
// the folder. A ".." above the folder, an absolute path and an absolute symbolic link are refused, and a
// relative link is followed only while its target stays beneath the folder; a refused lookup fails with
// EXDEV. The kernel's openat2 with RESOLVE_BENEATH does this where it has one (Linux 5.6 and later, found out
// at run time); elsewhere each part is opened with O_NOFOLLOW from the folder down and every link met on the
// way is read and resolved by hand under the same rules.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

namespace qor::win32 {

// A descriptor owned by a scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd();

    int get() const noexcept { return fd_; }
    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Opens `path` ('/' between parts; "" or "." is the folder itself) beneath the folder `folderFd` with open(2)
// flags, following a last link unless the flags hold O_NOFOLLOW (with O_PATH that opens the link itself).
// O_CREAT is taken only with O_EXCL, which never follows a link. -1 with errno: EXDEV when the lookup would
// leave the folder, ELOOP after 40 links, else as openat(2).
int openBeneath(int folderFd, std::string_view path, int flags, mode_t mode = 0) noexcept;

// The spelling on disk of `path` beneath the folder, looked up only beneath it: the path itself when it
// exists (a last link need not lead anywhere); otherwise each part that does not exist under its exact name
// is replaced by the entry of its directory that equals it with case folded (the byte-wise smallest when
// several do). From the first part that has no match on, the rest is kept as given, so the result names what
// a create would make. Parts are joined with single '/'; "" stays "".
std::string resolveBeneathIgnoringCase(int folderFd, const std::string &path);

// Whether openBeneath uses openat2 (false where the kernel has none, or while the host forces the walk).
bool beneathUsesOpenat2() noexcept;

} // namespace qor::win32
