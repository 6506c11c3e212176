// A random-access stream over an open host file, read with positional reads on the platform's thread pool, so
// several streams over one file keep positions of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/rt/runtime_class.h"
#include "platform/storage/streams.h"

namespace storage {

class FileRandomAccessStream final
    : public rt::RuntimeClass<FileRandomAccessStream, IRandomAccessStream, IInputStream, IClosable> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Storage.Streams.FileRandomAccessStream"; }

    // Takes over the descriptor.
    explicit FileRandomAccessStream(int fd) : fd_(fd) {}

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

    const int fd_;
    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> position_{0};
};

} // namespace storage
