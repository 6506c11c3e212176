#include "platform/storage/file_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/rt/task_pool.h"

namespace storage {

// Reads still on the pool hold the stream, so the descriptor is closed only when the last of them is done and
// can never be reused under one.
FileRandomAccessStream::~FileRandomAccessStream() { ::close(fd_); }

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
    return S_OK;
}

HRESULT FileRandomAccessStream::get_Position(std::uint64_t *value) {
    if (!value)
        return E_POINTER;
    *value = position_.load();
    return S_OK;
}

HRESULT FileRandomAccessStream::Seek(std::uint64_t position) {
    if (closed_.load())
        return RO_E_CLOSED;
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
    rt::ComPtr<BufferReadOperation> held(op);
    rt::ComPtr<FileRandomAccessStream> self(this);
    rt::ComPtr<IBuffer> target(buffer);
    rt::taskPoolRun([self, target, held, count] { self->read(target.get(), count, held.get()); });
    *operation = op; // the creation reference goes to the caller
    return S_OK;
}

void FileRandomAccessStream::read(IBuffer *buffer, std::uint32_t count, BufferReadOperation *operation) {
    std::uint8_t *bytes = bufferBytes(buffer);
    if (closed_.load()) {
        operation->fail(RO_E_CLOSED);
        return;
    }
    std::uint64_t at = position_.load();
    std::uint32_t done = 0;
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
    buffer->put_Length(done);
    position_.store(at + done);
    operation->complete(buffer);
}

} // namespace storage
