// Bytes into and out of the platform's buffers: a buffer's bytes, copies to and from a position in it, and a
// reader that hands out a buffer's bytes in order.
#pragma once

#include <cstdint>

#include "platform/rt/com_ptr.h"
#include "platform/storage/streams.h"

namespace winrtsock {

// The buffer's bytes, through its byte access; null when it has none.
std::uint8_t *GetBufferBytes(IBuffer *buffer);
// Copies `count` bytes to the buffer at `offset`; the count must not exceed the buffer's capacity.
void CopyToBuffer(const void *source, std::uint32_t count, IBuffer *buffer, std::uint32_t offset);
// Copies `count` bytes out of the buffer from `offset`; the count must not exceed the buffer's capacity.
void CopyFromBuffer(void *destination, std::uint32_t count, IBuffer *buffer, std::uint32_t offset);

// Reads a buffer's valid bytes front to back. Not shared between threads without a lock of the owner's.
class BufferReader {
public:
    // Takes a reference to the buffer and starts at its first byte; the length is the buffer's Length now.
    void Attach(IBuffer *buffer);
    // Copies min(n, what is left) bytes and moves on; 0 when n is 0 or nothing is left.
    std::uint32_t Read(void *destination, std::uint32_t n);
    std::uint32_t Remaining() const { return length_ - position_; }
    bool HasBuffer() const { return buffer_ != nullptr; }
    // Drops the buffer.
    void Reset();

private:
    rt::ComPtr<IBuffer> buffer_;
    std::uint32_t position_ = 0;
    const std::uint8_t *bytes_ = nullptr;
    std::uint32_t length_ = 0;
};

} // namespace winrtsock
