/*
 * Implements immutable UTF-16 strings as one heap block holding a reference count, a length and
 * the characters, the handle being the block's own address. Creation copies the text in once;
 * duplicating and deleting then only move the count, and the last deletion frees the block. A null
 * handle stands for the empty string, so the readers answer it without looking for a block. The
 * owning wrapper at the end is built on these functions and accounts for one reference per
 * non-null handle.
 */
#include "platform/rt/string.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The text runs past its single declared unit into the rest of the allocation: three characters
// take an 8-byte header plus (3 + 1) * 2 bytes, 16 in all.
struct StringBlock {
    std::atomic<std::uint32_t> refs;
    std::uint32_t length;
    char16_t text[1];
};

StringBlock *blockOf(HSTRING s) { return reinterpret_cast<StringBlock *>(s); }

constexpr char16_t kEmpty[1] = {0};

} // namespace

HRESULT WindowsCreateString(const char16_t *source, std::uint32_t length, HSTRING *string) {
    if (!string)
        return E_POINTER;
    *string = nullptr;
    if (length == 0)
        return S_OK;
    if (!source)
        return E_POINTER;
    // Computed in 64 bits so a huge length cannot wrap the allocation size.
    std::uint64_t bytes = offsetof(StringBlock, text) + (std::uint64_t(length) + 1) * sizeof(char16_t);
    if (bytes > (std::uint64_t(1) << 40))
        return E_OUTOFMEMORY;
    void *mem = std::malloc(static_cast<std::size_t>(bytes));
    if (!mem)
        return E_OUTOFMEMORY;
    auto *block = static_cast<StringBlock *>(mem);
    // malloc returns raw storage, so the atomic is constructed in place; deletion destroys it by
    // hand to match.
    new (&block->refs) std::atomic<std::uint32_t>(1);
    block->length = length;
    std::memcpy(block->text, source, length * sizeof(char16_t));
    block->text[length] = 0;
    *string = reinterpret_cast<HSTRING>(block);
    return S_OK;
}

HRESULT WindowsDuplicateString(HSTRING string, HSTRING *newString) {
    if (!newString)
        return E_POINTER;
    if (string)
        blockOf(string)->refs.fetch_add(1, std::memory_order_relaxed);
    *newString = string;
    return S_OK;
}

HRESULT WindowsDeleteString(HSTRING string) {
    if (!string)
        return S_OK;
    StringBlock *block = blockOf(string);
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes other holders' use of the block finish before it is freed.
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->refs.~atomic();
        std::free(block);
    }
    return S_OK;
}

const char16_t *WindowsGetStringRawBuffer(HSTRING string, std::uint32_t *length) {
    if (!string) {
        if (length)
            *length = 0;
        return kEmpty;
    }
    if (length)
        *length = blockOf(string)->length;
    return blockOf(string)->text;
}

std::uint32_t WindowsGetStringLen(HSTRING string) { return string ? blockOf(string)->length : 0; }

bool WindowsIsStringEmpty(HSTRING string) { return string == nullptr; }

HRESULT WindowsCompareStringOrdinal(HSTRING a, HSTRING b, std::int32_t *result) {
    if (!result)
        return E_POINTER;
    std::uint32_t la = 0, lb = 0;
    const char16_t *pa = WindowsGetStringRawBuffer(a, &la);
    const char16_t *pb = WindowsGetStringRawBuffer(b, &lb);
    // The views carry explicit lengths, so embedded NULs take part in the comparison and a prefix
    // sorts first: "ab" against "abc" gives -1.
    int c = std::u16string_view(pa, la).compare(std::u16string_view(pb, lb));
    *result = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return S_OK;
}

namespace rt {

HString::HString(std::u16string_view text) {
    // Checked before the cast below, which would otherwise drop the high bits and create a
    // shortened string.
    if (text.size() > 0xFFFFFFFFu)
        throw std::bad_alloc();
    HRESULT hr = WindowsCreateString(text.data(), static_cast<std::uint32_t>(text.size()), &handle_);
    if (FAILED(hr))
        throw std::bad_alloc();
}

HString::HString(const HString &other) { WindowsDuplicateString(other.handle_, &handle_); }

HString &HString::operator=(const HString &other) {
    if (this != &other) {
        HSTRING copy = nullptr;
        WindowsDuplicateString(other.handle_, &copy);
        WindowsDeleteString(handle_);
        handle_ = copy;
    }
    return *this;
}

HString &HString::operator=(HString &&other) noexcept {
    // Without this test a self-move would delete the handle and then store the freed pointer back.
    if (this != &other) {
        WindowsDeleteString(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

HString HString::copyOf(HSTRING handle) {
    HString s;
    WindowsDuplicateString(handle, &s.handle_);
    return s;
}

HSTRING *HString::put() {
    // Dropped first because the callee overwrites the handle without releasing it; if the callee
    // writes nothing, the wrapper is left empty.
    WindowsDeleteString(handle_);
    handle_ = nullptr;
    return &handle_;
}

std::u16string_view HString::view() const {
    std::uint32_t len = 0;
    const char16_t *p = WindowsGetStringRawBuffer(handle_, &len);
    return {p, len};
}

} // namespace rt
