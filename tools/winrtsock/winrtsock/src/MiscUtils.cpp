// The buffer helpers.
#include "MiscUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace winrtsock {
namespace {

// A copy larger than its buffer is a caller's fault: in debug builds it stops the process with the check's
// text; otherwise the copy is not made.
bool copyFits(bool fits, const char *check) {
#ifndef NDEBUG
    if (!fits) {
        std::fprintf(stderr, "MiscUtils: assertion failed: %s\n", check);
        std::abort();
    }
#else
    (void)check;
#endif
    return fits;
}

} // namespace

std::uint8_t *GetBufferBytes(IBuffer *buffer) { return storage::bufferBytes(buffer); }

void CopyToBuffer(const void *source, std::uint32_t count, IBuffer *buffer, std::uint32_t offset) {
    const std::uint32_t bufferLen = storage::bufferCapacity(buffer);
    const std::uint32_t copyByteCount = count;
    // Debug builds stop only when the count alone exceeds the capacity; a copy that its offset
    // pushes past the end is dropped silently in every build. The sum is taken in 64 bits so that
    // a large offset cannot wrap: with capacity 16, offset 12 and count 8 make 20 and nothing is
    // copied.
    if (!copyFits(copyByteCount <= bufferLen, "copyByteCount <= bufferLen") || count == 0 ||
        static_cast<std::uint64_t>(offset) + count > bufferLen)
        return;
    std::memcpy(GetBufferBytes(buffer) + offset, source, count);
}

void CopyFromBuffer(void *destination, std::uint32_t count, IBuffer *buffer, std::uint32_t offset) {
    const std::uint32_t copyByteCount = count;
    const std::uint32_t capacity = storage::bufferCapacity(buffer);
    if (!copyFits(copyByteCount <= capacity, "copyByteCount <= buffer->Capacity") || count == 0 ||
        static_cast<std::uint64_t>(offset) + count > capacity)
        return;
    std::memcpy(destination, GetBufferBytes(buffer) + offset, count);
}

void BufferReader::Attach(IBuffer *buffer) {
    // bytes_ is a bare pointer into the buffer's storage, so the reader holds the buffer for as
    // long as it reads.
    buffer_ = rt::ComPtr<IBuffer>(buffer);
    length_ = storage::bufferLength(buffer);
    position_ = 0;
    bytes_ = GetBufferBytes(buffer);
    // A buffer that gives no bytes is treated as empty, whatever length it reports.
    if (!bytes_)
        length_ = 0;
}

std::uint32_t BufferReader::Read(void *destination, std::uint32_t n) {
    // A short read is normal: the caller gets what is left, and 0 at the end.
    const std::uint32_t count = std::min(n, Remaining());
    if (count == 0)
        return 0;
    std::memcpy(destination, bytes_ + position_, count);
    position_ += count;
    return count;
}

void BufferReader::Reset() {
    buffer_ = nullptr;
    bytes_ = nullptr;
    position_ = 0;
    length_ = 0;
}

} // namespace winrtsock
