// A random-access stream over an open host file, read with positional reads on the platform's thread pool, so
// several streams over one file keep positions of their own. Like the platform's file streams it reads ahead: a
// read brings in a 64 KiB window from the position, and a later read that lies wholly inside the window
// completes at once, before ReadAsync returns. The window is read on the caller's thread when the page cache
// holds it (a read that need not wait), else on the pool. The window goes at every Seek, when a file handle of this
// process wrote or truncated the file since it was read (platform/win32/read_ahead.h), and when the size the
// stream reports disagrees with it; a read that reaches past it goes to the file, so appended data is read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/rt/runtime_class.h"
#include "platform/storage/streams.h"
#include "platform/win32/read_ahead.h"

namespace storage {

class FileRandomAccessStream final
    : public rt::RuntimeClass<FileRandomAccessStream, IRandomAccessStream, IInputStream, IClosable> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Storage.Streams.FileRandomAccessStream"; }

    static constexpr std::uint32_t kWindow = 64 * 1024;

    // Takes over the descriptor.
    explicit FileRandomAccessStream(int fd);

    HRESULT get_Size(std::uint64_t *value) override;
    HRESULT get_Position(std::uint64_t *value) override;
    HRESULT Seek(std::uint64_t position) override;
    HRESULT ReadAsync(IBuffer *buffer, std::uint32_t count, InputStreamOptions options,
                      IBufferReadOperation **operation) override;
    HRESULT Close() override;

private:
    ~FileRandomAccessStream() override;
    // Runs on the pool.
    void read(IBuffer *buffer, std::uint32_t count, BufferReadOperation *operation);
    // Copies a read that lies inside the window and completes it; false when it does not.
    bool readFromWindow(IBuffer *buffer, std::uint32_t count, BufferReadOperation *operation);
    // Reads the window at `at` (windowMutex_ held); false with errno. Without waiting, only what the page
    // cache holds is taken, and nothing when the read would have to wait for the disk.
    bool fillWindow(std::uint64_t at, bool withoutWaiting);
    // Reads the window at the position on the caller's thread when that needs no wait; false when it does.
    bool readAheadAtOnce(std::uint32_t count);

    const int fd_;
    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> position_{0};
    // The writes made through the file's handles, or null when the file's identity could not be had (then
    // nothing is read ahead).
    std::shared_ptr<qor::win32::FileWriteCount> writes_;

    std::mutex windowMutex_;
    std::unique_ptr<std::uint8_t[]> window_; // kWindow bytes once a read used it; guarded by windowMutex_
    std::uint64_t windowStart_ = 0;          // guarded by windowMutex_
    std::uint32_t windowLength_ = 0;         // 0 when there is no window; guarded by windowMutex_
    bool windowReachedEnd_ = false;          // guarded by windowMutex_
    std::uint64_t writesSeen_ = 0;           // guarded by windowMutex_
};

} // namespace storage
