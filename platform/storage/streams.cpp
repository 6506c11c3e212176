/*
 * Implements an in-memory byte buffer with a fixed capacity and a settable length, plus helpers
 * that reach a buffer through its interfaces alone. The helpers answer null or 0 where a call
 * fails, so their callers handle no HRESULT.
 */
#include "platform/storage/streams.h"

#include <new>

namespace storage {

rt::ComPtr<IBuffer> StreamBuffer::create(std::uint32_t capacity) {
    // A capacity of 0 still allocates one byte. The bytes are not initialised, and the length
    // starts at 0, so none count as valid until put_Length says so.
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[capacity ? capacity : 1]);
    if (!bytes)
        return nullptr;
    auto *b = new (std::nothrow) StreamBuffer(std::move(bytes), capacity);
    return b ? rt::ComPtr<IBuffer>::attach(b) : nullptr;
}

HRESULT StreamBuffer::get_Capacity(std::uint32_t *value) {
    if (!value)
        return E_POINTER;
    *value = capacity_;
    return S_OK;
}

HRESULT StreamBuffer::get_Length(std::uint32_t *value) {
    if (!value)
        return E_POINTER;
    *value = length_.load(std::memory_order_acquire);
    return S_OK;
}

HRESULT StreamBuffer::put_Length(std::uint32_t value) {
    if (value > capacity_)
        return E_INVALIDARG;
    // Pairs with the acquire load in get_Length: a thread that reads this length also sees the
    // bytes written before it was set.
    length_.store(value, std::memory_order_release);
    return S_OK;
}

HRESULT StreamBuffer::Buffer(std::uint8_t **value) {
    if (!value)
        return E_POINTER;
    *value = bytes_.get();
    return S_OK;
}

std::uint8_t *bufferBytes(IBuffer *buffer) {
    rt::ComPtr<IBufferByteAccess> access;
    std::uint8_t *bytes = nullptr;
    if (buffer && SUCCEEDED(buffer->QueryInterface(access.put())) && access && SUCCEEDED(access->Buffer(&bytes)))
        return bytes;
    return nullptr;
}

std::uint32_t bufferLength(IBuffer *buffer) {
    std::uint32_t n = 0;
    if (buffer && FAILED(buffer->get_Length(&n)))
        n = 0;
    return n;
}

std::uint32_t bufferCapacity(IBuffer *buffer) {
    std::uint32_t n = 0;
    if (buffer && FAILED(buffer->get_Capacity(&n)))
        n = 0;
    return n;
}

} // namespace storage
