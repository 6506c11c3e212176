#pragma once
// Read-ahead of an open file handle, as the platform's page cache gives one: small reads are served from a
// window of the file read in one system call, the window growing from 4 KiB to 64 KiB while the reads run on
// in sequence. The window holds the bytes at the handle's position; the descriptor stands at its end. It is
// dropped (the descriptor put back at the handle's position) before the handle writes, moves or truncates,
// when any handle of this process wrote or truncated the same file since it was read, and when the handle sees
// a size that does not agree with it. Reads past the window always reach the file, so data appended by anyone
// is read as it comes.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/win32/file_share.h"

namespace qor::win32 {

// The count of writes and truncations made through every handle of one file in this process.
using FileWriteCount = std::atomic<uint64_t>;

// The one count of the file, shared by its handles while any is open.
std::shared_ptr<FileWriteCount> fileWriteCountOf(FileIdentity id);

class ReadAhead {
public:
    static constexpr size_t kFirstWindow = 4096;
    static constexpr size_t kLargestWindow = 64 * 1024;

    explicit ReadAhead(std::shared_ptr<FileWriteCount> writes = nullptr) : writes_(std::move(writes)) {}

    // Reads up to count bytes at the handle's position, until the end of the file; false with errno after an
    // error, done holding what was read before it.
    bool read(int fd, char *out, size_t count, size_t &done);

    // Puts the descriptor back at the handle's position and drops the window; false with errno.
    bool settle(int fd);

    // The handle's position; -1 with errno.
    off_t position(int fd) const;

    // A size of the file seen through the handle: the window goes when the size disagrees with it.
    bool sizeSeen(int fd, off_t size);

    // Counts a write or truncation of the file, so that every other handle's window goes.
    void noteWrite() noexcept;

private:
    size_t unread() const noexcept { return length_ - cursor_; }

    std::shared_ptr<FileWriteCount> writes_;
    std::unique_ptr<char[]> bytes_; // kLargestWindow, made at the first window
    size_t window_ = kFirstWindow;
    size_t length_ = 0;       // bytes of the window
    size_t cursor_ = 0;       // bytes of it already read
    bool reachedEnd_ = false; // the window ends where the file ended when it was read
    uint64_t writesSeen_ = 0;
};

} // namespace qor::win32
