// Byte buffers and streams: a buffer has a capacity and a length of valid bytes, reached through
// IBufferByteAccess; an input stream fills a buffer asynchronously, an output stream writes one; a random-access
// stream has a size and a position it can seek to. StreamBuffer is the activatable class
// "Windows.Storage.Streams.Buffer".
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/rt/async_operation.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"

struct IBuffer : IInspectable {
    static constexpr GUID kIid{0x905A0FE0, 0xBC53, 0x11DF, {0x8C, 0x49, 0x00, 0x1E, 0x4F, 0xC6, 0x86, 0xDA}};
    virtual HRESULT get_Capacity(std::uint32_t *value) = 0;
    virtual HRESULT get_Length(std::uint32_t *value) = 0;
    // E_INVALIDARG for a length above the capacity.
    virtual HRESULT put_Length(std::uint32_t value) = 0;

protected:
    ~IBuffer() = default;
};

// The buffer's bytes, valid while the caller holds the buffer.
struct IBufferByteAccess : IUnknown {
    static constexpr GUID kIid{0x905A0FEF, 0xBC53, 0x11DF, {0x8C, 0x49, 0x00, 0x1E, 0x4F, 0xC6, 0x86, 0xDA}};
    virtual HRESULT Buffer(std::uint8_t **value) = 0;

protected:
    ~IBufferByteAccess() = default;
};

template <> struct AsyncOperationWithProgressIid<IBuffer *, std::uint32_t> {
    static constexpr GUID value{0xD26B2819, 0x897F, 0x5C7D, {0x84, 0xD6, 0x56, 0xD7, 0x96, 0x56, 0x14, 0x31}};
};
using IBufferReadOperation = IAsyncOperationWithProgress<IBuffer *, std::uint32_t>;
using BufferReadOperation = rt::AsyncOperationWithProgress<IBuffer *, std::uint32_t>;

enum class InputStreamOptions : std::uint32_t { None = 0, Partial = 1, ReadAhead = 2 };

struct IInputStream : IInspectable {
    static constexpr GUID kIid{0x905A0FE2, 0xBC53, 0x11DF, {0x8C, 0x49, 0x00, 0x1E, 0x4F, 0xC6, 0x86, 0xDA}};
    // Reads up to count bytes at the stream's position into the buffer; the operation's result is the filled
    // buffer, whose length is the number of bytes read (0 at the end of the stream).
    virtual HRESULT ReadAsync(IBuffer *buffer, std::uint32_t count, InputStreamOptions options,
                              IBufferReadOperation **operation) = 0;

protected:
    ~IInputStream() = default;
};

struct IOutputStream : IInspectable {
    static constexpr GUID kIid{0x905A0FE6, 0xBC53, 0x11DF, {0x8C, 0x49, 0x00, 0x1E, 0x4F, 0xC6, 0x86, 0xDA}};
    // Writes the buffer's Length bytes, copied at the call, after those of earlier writes; the operation's
    // result is the number of bytes written.
    virtual HRESULT WriteAsync(IBuffer *buffer, IAsyncOperation<std::uint32_t> **operation) = 0;

protected:
    ~IOutputStream() = default;
};

// Also offers IInputStream, reached through QueryInterface.
struct IRandomAccessStream : IInspectable {
    static constexpr GUID kIid{0x905A0FE1, 0xBC53, 0x11DF, {0x8C, 0x49, 0x00, 0x1E, 0x4F, 0xC6, 0x86, 0xDA}};
    virtual HRESULT get_Size(std::uint64_t *value) = 0;
    virtual HRESULT get_Position(std::uint64_t *value) = 0;
    virtual HRESULT Seek(std::uint64_t position) = 0;

protected:
    ~IRandomAccessStream() = default;
};

namespace storage {

class StreamBuffer final : public rt::RuntimeClass<StreamBuffer, IBuffer, IBufferByteAccess> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Storage.Streams.Buffer"; }

    // An empty buffer of that capacity, or null when the memory cannot be had.
    static rt::ComPtr<IBuffer> create(std::uint32_t capacity);

    HRESULT get_Capacity(std::uint32_t *value) override;
    HRESULT get_Length(std::uint32_t *value) override;
    HRESULT put_Length(std::uint32_t value) override;
    HRESULT Buffer(std::uint8_t **value) override;

private:
    StreamBuffer(std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t capacity)
        : bytes_(std::move(bytes)), capacity_(capacity) {}

    const std::unique_ptr<std::uint8_t[]> bytes_;
    const std::uint32_t capacity_;
    std::atomic<std::uint32_t> length_{0};
};

// Host-side helpers for whoever fills or reads a buffer: its bytes (null for a buffer without byte access)
// and its valid length.
std::uint8_t *bufferBytes(IBuffer *buffer);
std::uint32_t bufferLength(IBuffer *buffer);
std::uint32_t bufferCapacity(IBuffer *buffer);

} // namespace storage
