// The file stream over a host descriptor: positional reads on the pool, with a read-ahead window.
#include "platform/storage/file_stream.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/rt/task_pool.h"

namespace storage {

FileRandomAccessStream::FileRandomAccessStream(int fd) : fd_(fd) {
    struct stat st;
    try {
        // Only a regular file gets a write count. For anything else writes_ stays null, which
        // turns the window off.
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            writes_ = qor::win32::fileWriteCountOf(qor::win32::FileIdentity{st.st_dev, st.st_ino});
    } catch (...) {
        writes_ = nullptr; // reads go to the file each time
    }
}

// Reads still on the pool hold the stream, so the descriptor is closed only when the last of them is done and
// can never be reused under one.
FileRandomAccessStream::~FileRandomAccessStream() { ::close(fd_); }

// Only marks the stream. Reads on the pool may still be using the descriptor, so closing it is
// left to the destructor. A second call succeeds as well.
HRESULT FileRandomAccessStream::Close() {
    closed_.store(true);
    return S_OK;
}

HRESULT FileRandomAccessStream::get_Size(std::uint64_t *value) {
    if (!value)
        return E_POINTER;
    *value = 0;
    struct stat st;
    if (closed_.load())
        return RO_E_CLOSED;
    if (::fstat(fd_, &st) != 0)
        return E_FAIL;
    *value = static_cast<std::uint64_t>(st.st_size);
    std::lock_guard lock(windowMutex_);
    const std::uint64_t end = windowStart_ + windowLength_;
    // A window that reached the end must still end where the file does; any other only has to lie
    // within the file. A 1000-byte window that reached the end goes when the size is 1200, while a
    // 65536-byte one that did not stays at 80000 and goes at 60000.
    if (windowLength_ > 0 && (windowReachedEnd_ ? *value != end : *value < end))
        windowLength_ = 0;
    return S_OK;
}

HRESULT FileRandomAccessStream::get_Position(std::uint64_t *value) {
    if (!value)
        return E_POINTER;
    *value = position_.load();
    return S_OK;
}

// Takes any position, even one past the end. The window goes even when the position is unchanged,
// so the next read gets its bytes anew.
HRESULT FileRandomAccessStream::Seek(std::uint64_t position) {
    if (closed_.load())
        return RO_E_CLOSED;
    {
        std::lock_guard lock(windowMutex_);
        windowLength_ = 0;
    }
    position_.store(position);
    return S_OK;
}

HRESULT FileRandomAccessStream::ReadAsync(IBuffer *buffer, std::uint32_t count, InputStreamOptions,
                                          IBufferReadOperation **operation) {
    if (!operation)
        return E_POINTER;
    *operation = nullptr;
    if (!buffer || !bufferBytes(buffer) || count > bufferCapacity(buffer))
        return E_INVALIDARG;
    if (closed_.load())
        return RO_E_CLOSED;
    auto *op = new (std::nothrow) BufferReadOperation();
    if (!op)
        return E_OUTOFMEMORY;
    // Tries the present window, then a new one from the page cache, then the pool. The second copy
    // can still fail: in a 100-byte file a read of 200 reaches past the window and is left to the
    // pool.
    if (readFromWindow(buffer, count, op) || (readAheadAtOnce(count) && readFromWindow(buffer, count, op))) {
        *operation = op;
        return S_OK;
    }
    rt::ComPtr<BufferReadOperation> held(op);
    rt::ComPtr<FileRandomAccessStream> self(this);
    rt::ComPtr<IBuffer> target(buffer);
    // The task holds its own references to the stream, the buffer and the operation, so the caller
    // may release them before it runs.
    rt::taskPoolRun([self, target, held, count] { self->read(target.get(), count, held.get()); });
    *operation = op; // the creation reference goes to the caller
    return S_OK;
}

bool FileRandomAccessStream::readFromWindow(IBuffer *buffer, std::uint32_t count, BufferReadOperation *operation) {
    const std::uint64_t at = position_.load();
    {
        std::lock_guard lock(windowMutex_);
        if (windowLength_ == 0 || !writes_)
            return false;
        if (writes_->load(std::memory_order_acquire) != writesSeen_) {
            windowLength_ = 0;
            return false;
        }
        const std::uint64_t end = windowStart_ + windowLength_;
        // A position equal to the end is let through, for the end-of-file answer below.
        if (at < windowStart_ || at > end)
            return false;
        if (count > end - at) {
            // At the end of the window only a file that still ends there gives its answer (nothing) at once;
            // one that goes on, or grew, is read.
            struct stat st;
            if (at != end || count == 0 || ::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != end)
                return false;
            count = 0;
        }
        std::memcpy(bufferBytes(buffer), window_.get() + (at - windowStart_), count);
    }
    buffer->put_Length(count);
    position_.store(at + count);
    operation->complete(buffer);
    return true;
}

bool FileRandomAccessStream::readAheadAtOnce(std::uint32_t count) {
    // A larger read could not fit in the window, so filling it would be wasted.
    if (!writes_ || count > kWindow)
        return false;
    const std::uint64_t at = position_.load();
    std::lock_guard lock(windowMutex_);
    return fillWindow(at, true);
}

bool FileRandomAccessStream::fillWindow(std::uint64_t at, bool withoutWaiting) {
    // Dropped before the buffer is overwritten, so a failed fill leaves no window instead of a mix
    // of old and new bytes.
    windowLength_ = 0;
    if (!window_) {
        window_.reset(new (std::nothrow) std::uint8_t[kWindow]);
        if (!window_) {
            errno = ENOMEM;
            return false;
        }
    }
    // Taken before the bytes are read. A write counted during the read then makes the counts
    // differ, and readFromWindow drops the window; a count taken afterwards would hide that write.
    writesSeen_ = writes_->load(std::memory_order_acquire);
    std::uint32_t done = 0;
    if (withoutWaiting) {
        // One read of what the page cache holds; nothing when any of it would have to come from the disk.
        iovec into{window_.get(), kWindow};
        ssize_t n;
        do {
            n = ::preadv2(fd_, &into, 1, static_cast<off_t>(at), RWF_NOWAIT);
        } while (n < 0 && errno == EINTR);
        struct stat st;
        // Zero bytes, at or past the end, counts as a failure here, which leaves the answer to the
        // pool.
        if (n <= 0 || ::fstat(fd_, &st) != 0)
            return false;
        windowStart_ = at;
        windowLength_ = static_cast<std::uint32_t>(n);
        // A short read may only mean that the page cache held no more, so the file size decides:
        // 4096 bytes from the start of a 10000-byte file have not reached the end.
        windowReachedEnd_ = at + windowLength_ >= static_cast<std::uint64_t>(st.st_size);
        return true;
    }
    // A pread may return less than was asked for, so this goes on until the window is full or a
    // read returns zero.
    while (done < kWindow) {
        ssize_t n = ::pread(fd_, window_.get() + done, kWindow - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += static_cast<std::uint32_t>(n);
    }
    windowStart_ = at;
    windowLength_ = done;
    // The loop ends short only at the end of the file. A file that stops exactly at the window's
    // end leaves this false.
    windowReachedEnd_ = done < kWindow;
    return true;
}

void FileRandomAccessStream::read(IBuffer *buffer, std::uint32_t count, BufferReadOperation *operation) {
    std::uint8_t *bytes = bufferBytes(buffer);
    if (closed_.load()) {
        operation->fail(RO_E_CLOSED);
        return;
    }
    std::uint64_t at = position_.load();
    std::uint32_t done = 0;
    // Even a small read fills the window: one of 4096 bytes brings in up to 65536 and leaves 61440
    // for later calls. Larger reads go straight into the caller's buffer and leave the window
    // alone.
    if (writes_ && count <= kWindow) {
        std::lock_guard lock(windowMutex_);
        if (!fillWindow(at, false)) {
            operation->fail(E_FAIL);
            return;
        }
        // Less than count only when the file ends first.
        done = count < windowLength_ ? count : windowLength_;
        std::memcpy(bytes, window_.get(), done);
    } else {
        while (done < count) {
            ssize_t n = ::pread(fd_, bytes + done, count - done, static_cast<off_t>(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                operation->fail(E_FAIL);
                return;
            }
            if (n == 0)
                break;
            done += static_cast<std::uint32_t>(n);
        }
    }
    buffer->put_Length(done);
    // Moved on before the operation completes, so a handler that starts the next read continues
    // after these bytes.
    position_.store(at + done);
    operation->complete(buffer);
}

} // namespace storage
