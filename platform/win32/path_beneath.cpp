// Lookups confined to a folder: openat2 with RESOLVE_BENEATH, the walk that stands in for it where the
// kernel has none, and the case-folding lookup done beneath the folder.
#include "platform/win32/path_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/win32/files_host.h"
#include "platform/win32/folded_names.h"
#include "platform/win32/path_fold.h"

namespace qor::win32 {
namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;
// openat2 answers EAGAIN when a rename elsewhere raced its check of a ".."; the lookup is simply repeated.
constexpr int kRaceRetries = 32;

int failWith(int error) noexcept {
    errno = error;
    return -1;
}

long openat2Call(int folderFd, const char *path, int flags, mode_t mode) noexcept {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    int attempt = 0;
    do {
        fd = ::syscall(SYS_openat2, folderFd, path, &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN) && ++attempt < kRaceRetries);
    return fd;
}

// Asked once: a kernel before 5.6, or a system-call filter that refuses the call, leaves the walk.
bool kernelHasOpenat2() noexcept {
    static const bool has = [] {
        UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (root.get() < 0)
            return false;
        long fd = openat2Call(root.get(), ".", O_PATH, 0);
        if (fd < 0)
            return false;
        ::close(static_cast<int>(fd));
        return true;
    }();
    return has;
}

// The parts still to walk, the next one last (so that a link's target is pushed in front cheaply). A path
// that ends in '/' must name a directory: it walks into its last part and ends on ".".
void pushParts(std::vector<std::string> &pending, std::string_view path) {
    if (!path.empty() && path.back() == '/')
        pending.emplace_back(".");
    size_t end = path.size();
    while (end > 0) {
        size_t start = path.rfind('/', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        if (end > start)
            pending.emplace_back(path.substr(start, end - start));
        end = start > 0 ? start - 1 : 0;
    }
}

// Reads the link that `link` (an O_PATH descriptor of the link itself) names and puts its target's parts in
// front of the parts still to walk. 0, or a negated errno for an absolute target (EXDEV), an empty one or too
// many links.
int spliceLink(int link, std::vector<std::string> &pending, int &links) {
    if (++links > kMaxLinks)
        return -ELOOP;
    char target[PATH_MAX];
    ssize_t n = ::readlinkat(link, "", target, sizeof target);
    if (n < 0)
        return -errno;
    if (static_cast<size_t>(n) >= sizeof target)
        return -ENAMETOOLONG;
    if (n == 0)
        return -ENOENT;
    if (target[0] == '/')
        return -EXDEV;
    pushParts(pending, std::string_view(target, static_cast<size_t>(n)));
    return 0;
}

bool isLink(int fd) noexcept {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
}

int openatRetrying(int dirFd, const char *name, int flags, mode_t mode) noexcept {
    int fd;
    do {
        fd = ::openat(dirFd, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The walk: every part is opened with O_NOFOLLOW from the folder down; ".." goes back up the descriptors
// walked (never above the folder), and a link is read and its target walked in its place. The descriptor, or
// a negated errno (taken before any descriptor of the walk is closed).
int walkBeneath(int folderFd, std::string_view path, int flags, mode_t mode) {
    if (!path.empty() && path.front() == '/')
        return -EXDEV;
    std::vector<std::string> pending;
    pushParts(pending, path);
    std::vector<UniqueFd> walked; // the directories entered below the folder; the last is the current one
    int links = 0;
    for (;;) {
        const int current = walked.empty() ? folderFd : walked.back().get();
        if (pending.empty()) {
            int fd = openatRetrying(current, ".", flags & ~O_NOFOLLOW, mode);
            return fd >= 0 ? fd : -errno;
        }
        const std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".")
            continue;
        if (part == "..") {
            if (walked.empty())
                return -EXDEV;
            walked.pop_back();
            continue;
        }
        if (!pending.empty()) {
            UniqueFd entry(openatRetrying(current, part.c_str(), O_PATH | O_NOFOLLOW, 0));
            struct stat st;
            if (entry.get() < 0 || ::fstat(entry.get(), &st) != 0)
                return -errno;
            if (S_ISLNK(st.st_mode)) {
                if (int error = spliceLink(entry.get(), pending, links))
                    return error;
                continue;
            }
            if (!S_ISDIR(st.st_mode))
                return -ENOTDIR;
            walked.push_back(std::move(entry));
            continue;
        }
        // The last part, opened as asked but never through a link; a link is followed by hand.
        const bool follows = !(flags & (O_NOFOLLOW | O_CREAT));
        UniqueFd file(openatRetrying(current, part.c_str(), flags | O_NOFOLLOW, mode));
        if (file.get() >= 0) {
            if (!(follows && (flags & O_PATH) && isLink(file.get())))
                return file.release();
            if (int error = spliceLink(file.get(), pending, links))
                return error;
            continue;
        }
        const int error = errno;
        if (!follows || (error != ELOOP && error != ENOTDIR))
            return -error;
        UniqueFd link(openatRetrying(current, part.c_str(), O_PATH | O_NOFOLLOW, 0));
        if (link.get() < 0 || !isLink(link.get()))
            return -error;
        if (int spliced = spliceLink(link.get(), pending, links))
            return spliced;
    }
}

// The files as seen beneath the folder: every lookup is confined to it.
class BeneathLookup final : public FoldLookup {
public:
    explicit BeneathLookup(int folderFd) : folderFd_(folderFd) {}
    bool exists(const std::string &path) const override {
        int fd = openBeneath(folderFd_, path, O_PATH | O_NOFOLLOW);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }
    std::string foldedEntry(const std::string &folder, const std::string &want) const override {
        UniqueFd dir(openBeneath(folderFd_, folder, O_PATH | O_DIRECTORY));
        if (dir.get() < 0)
            return {};
        return foldedEntryOfDirectory(dir.get(), want);
    }

private:
    int folderFd_;
};

} // namespace

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool beneathUsesOpenat2() noexcept { return !beneathWalkForced() && kernelHasOpenat2(); }

int openBeneath(int folderFd, std::string_view path, int flags, mode_t mode) noexcept {
    if ((flags & O_CREAT) && !(flags & O_EXCL))
        return failWith(EINVAL);
    try {
        if (!beneathUsesOpenat2()) {
            int fd = walkBeneath(folderFd, path, flags, mode);
            return fd >= 0 ? fd : failWith(-fd);
        }
        const std::string text = path.empty() ? std::string(".") : std::string(path);
        return static_cast<int>(openat2Call(folderFd, text.c_str(), flags, mode));
    } catch (...) {
        return failWith(ENOMEM);
    }
}

std::string resolveBeneathIgnoringCase(int folderFd, const std::string &path) {
    // An absolute path is left as it is: its lookup refuses it.
    if (!path.empty() && path.front() == '/')
        return path;
    return resolveIgnoringCase(path, BeneathLookup(folderFd));
}

} // namespace qor::win32
