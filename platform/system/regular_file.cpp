// Bounded reads of regular files: a stat of the path keeps devices from being opened at all, an open with
// O_NONBLOCK keeps a FIFO that appears in between from blocking, and the fstat of that same descriptor decides.
#include "platform/system/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>

namespace rt::system {

namespace {

constexpr size_t kChunk = size_t(64) << 10;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

FileRead openFailure(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FileRead::Missing;
    case ENXIO: // a socket in the file system
        return FileRead::NotRegular;
    default:
        return FileRead::Unreadable;
    }
}

template <typename Buffer>
FileRead readInto(const std::string &path, uint64_t limit, ReadExtent extent, Buffer *out, int *errorNumber) {
    auto fail = [&](FileRead answer, int error) {
        if (errorNumber)
            *errorNumber = error;
        return answer;
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return fail(openFailure(errno), errno);
    if (!S_ISREG(info.st_mode))
        return fail(FileRead::NotRegular, 0);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(openFailure(errno), errno);
    Descriptor file(fd);
    // The path may have changed since the stat: what counts is the file this descriptor holds.
    if (::fstat(fd, &info) != 0)
        return fail(FileRead::Unreadable, errno);
    if (!S_ISREG(info.st_mode))
        return fail(FileRead::NotRegular, 0);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const uint64_t size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    if (extent == ReadExtent::Whole && size > limit)
        return fail(FileRead::TooLarge, 0);
    // One byte past the limit tells a whole read that the file grew beyond it; files whose size the system does
    // not know (those of /proc) are read until their end all the same.
    const uint64_t room = extent == ReadExtent::Whole ? limit + 1 : limit;
    const size_t cap = static_cast<size_t>(std::min<uint64_t>(room, std::numeric_limits<size_t>::max() / 2));
    Buffer bytes;
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(cap, size + 1)));
    size_t used = 0;
    while (true) {
        if (used == bytes.size()) {
            if (bytes.size() >= cap)
                break;
            bytes.resize(std::min(cap, std::max(bytes.size() * 2, kChunk)));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(FileRead::Unreadable, errno);
        }
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    if (extent == ReadExtent::Whole && used > limit)
        return fail(FileRead::TooLarge, 0);
    bytes.resize(used);
    *out = std::move(bytes);
    return FileRead::Ok;
}

template <typename Buffer>
FileRead guarded(const std::string &path, uint64_t limit, ReadExtent extent, Buffer *bytes, int *errorNumber) noexcept {
    bytes->clear();
    if (errorNumber)
        *errorNumber = 0;
    try {
        return readInto(path, limit, extent, bytes, errorNumber);
    } catch (const std::bad_alloc &) {
        if (errorNumber)
            *errorNumber = ENOMEM;
    } catch (...) {
        if (errorNumber)
            *errorNumber = EIO;
    }
    return FileRead::Unreadable;
}

} // namespace

FileRead readRegularFile(const std::string &path, uint64_t limit, ReadExtent extent, std::string *bytes,
                         int *errorNumber) noexcept {
    return guarded(path, limit, extent, bytes, errorNumber);
}

FileRead readRegularFile(const std::string &path, uint64_t limit, ReadExtent extent, std::vector<uint8_t> *bytes,
                         int *errorNumber) noexcept {
    return guarded(path, limit, extent, bytes, errorNumber);
}

} // namespace rt::system
