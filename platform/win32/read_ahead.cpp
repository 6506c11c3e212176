// Read-ahead of open file handles and the per-file write counts that keep the windows of several handles of
// one file coherent with each other's writes.
#include "platform/win32/read_ahead.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace qor::win32 {
namespace {

struct IdentityHash {
    size_t operator()(const FileIdentity &id) const noexcept {
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.inode) * 0x9E3779B97F4A7C15ULL ^
                                               static_cast<unsigned long long>(id.device));
    }
};

class WriteCounts {
public:
    // The table holds weak pointers, so a count lives as long as some handle holds it; opening the
    // file after that makes a fresh one starting at 0.
    std::shared_ptr<FileWriteCount> of(FileIdentity id) {
        std::lock_guard lock(mutex_);
        std::weak_ptr<FileWriteCount> &slot = counts_[id];
        std::shared_ptr<FileWriteCount> count = slot.lock();
        if (!count) {
            count = std::make_shared<FileWriteCount>(0);
            slot = count;
        }
        // The counts of closed files go once they make up half the table.
        if (counts_.size() >= 2 * pruneAt_) {
            // The count just handed out is held by a local pointer, so the sweep can't erase its
            // slot.
            for (auto it = counts_.begin(); it != counts_.end();)
                it = it->second.expired() ? counts_.erase(it) : std::next(it);
            // The first sweep comes at 64 entries. If 50 survive, the next comes at 100; if 10
            // survive, the floor of 32 keeps it at 64.
            pruneAt_ = counts_.size() > kFirstPrune ? counts_.size() : kFirstPrune;
        }
        return count;
    }

private:
    static constexpr size_t kFirstPrune = 32;
    std::mutex mutex_;
    std::unordered_map<FileIdentity, std::weak_ptr<FileWriteCount>, IdentityHash> counts_;
    size_t pruneAt_ = kFirstPrune;
};

WriteCounts &writeCounts() {
    static WriteCounts *counts = new WriteCounts; // used by handles until the process ends
    return *counts;
}

// One read(2), repeated on EINTR.
ssize_t readOnce(int fd, char *out, size_t count) noexcept {
    ssize_t n;
    do {
        n = ::read(fd, out, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

std::shared_ptr<FileWriteCount> fileWriteCountOf(FileIdentity id) { return writeCounts().of(id); }

bool ReadAhead::read(int fd, char *out, size_t count, size_t &done) {
    done = 0;
    if (length_ > 0 && writes_ && writes_->load(std::memory_order_acquire) != writesSeen_ && !settle(fd))
        return false;
    while (done < count) {
        if (cursor_ < length_) {
            const size_t take = count - done < unread() ? count - done : unread();
            std::memcpy(out + done, bytes_.get() + cursor_, take);
            cursor_ += take;
            done += take;
            continue;
        }
        // The window is used up and the descriptor stands at the handle's position.
        if (length_ > 0) {
            // Only a full window read to its end doubles the size: 4096, 8192, up to 65536. A
            // short one shows the file ended there, so growing would gain nothing.
            if (!reachedEnd_ && window_ < kLargestWindow)
                window_ *= 2;
            length_ = cursor_ = 0;
        }
        const size_t rest = count - done;
        // A request at least as large as the window goes straight into the caller's buffer, saving
        // a copy. It loops because read(2) may return less than asked; 0 means the end of the
        // file.
        if (rest >= window_) {
            while (done < count) {
                const ssize_t n = readOnce(fd, out + done, count - done);
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                done += static_cast<size_t>(n);
            }
            return true;
        }
        if (!bytes_) {
            bytes_.reset(new (std::nothrow) char[kLargestWindow]);
            if (!bytes_) {
                errno = ENOMEM;
                return false;
            }
        }
        // Taken before the read, so a write counted while the read runs makes the next call drop
        // the window. Taken afterwards, that write would look already seen and old bytes could be
        // served.
        writesSeen_ = writes_ ? writes_->load(std::memory_order_acquire) : 0;
        const ssize_t n = readOnce(fd, bytes_.get(), window_);
        if (n < 0)
            return false;
        if (n == 0)
            return true; // the end of the file
        length_ = static_cast<size_t>(n);
        cursor_ = 0;
        reachedEnd_ = length_ < window_;
    }
    return true;
}

bool ReadAhead::settle(int fd) {
    // The descriptor is ahead by the unread bytes: with 100 of 4096 used, it moves back 3996. If
    // the seek fails, the window stays as it was, still matching the descriptor.
    if (unread() > 0 && ::lseek(fd, -static_cast<off_t>(unread()), SEEK_CUR) < 0)
        return false;
    length_ = cursor_ = 0;
    window_ = kFirstWindow;
    return true;
}

off_t ReadAhead::position(int fd) const {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? at : at - static_cast<off_t>(unread());
}

bool ReadAhead::sizeSeen(int fd, off_t size) {
    if (length_ == 0)
        return true;
    const off_t end = ::lseek(fd, 0, SEEK_CUR); // where the window ends
    // A window that met the end of the file must end exactly at the size. Otherwise the file may
    // go on past it, and only a smaller size contradicts it.
    if (end < 0 || (reachedEnd_ ? size != end : size < end))
        return settle(fd);
    return true;
}

void ReadAhead::noteWrite() noexcept {
    if (writes_)
        writes_->fetch_add(1, std::memory_order_acq_rel);
}

} // namespace qor::win32
