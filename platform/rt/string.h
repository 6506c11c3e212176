// Runtime strings: immutable, reference-counted, length-counted UTF-16 with a terminating NUL. Embedded NULs are
// allowed. The null handle is the empty string; creating an empty string gives the null handle.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/rt/hresult.h"

struct HSTRING__;
using HSTRING = HSTRING__ *;

// Copies `length` units from `source` (which may be null only when length is 0).
HRESULT WindowsCreateString(const char16_t *source, std::uint32_t length, HSTRING *string);
// Adds a reference; the duplicate of null is null.
HRESULT WindowsDuplicateString(HSTRING string, HSTRING *newString);
// Drops a reference; null is accepted.
HRESULT WindowsDeleteString(HSTRING string);
// The characters (never null: the empty string gives a pointer to a NUL) and optionally the length.
const char16_t *WindowsGetStringRawBuffer(HSTRING string, std::uint32_t *length);
std::uint32_t WindowsGetStringLen(HSTRING string);
bool WindowsIsStringEmpty(HSTRING string);
// Code-unit order; result is -1, 0 or 1.
HRESULT WindowsCompareStringOrdinal(HSTRING a, HSTRING b, std::int32_t *result);

namespace rt {

// Owns one reference to a runtime string.
class HString {
public:
    HString() = default;
    explicit HString(std::u16string_view text);
    HString(const HString &other);
    HString(HString &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    HString &operator=(const HString &other);
    HString &operator=(HString &&other) noexcept;
    ~HString() { WindowsDeleteString(handle_); }

    // Takes over a reference the caller owns.
    static HString attach(HSTRING handle) {
        HString s;
        s.handle_ = handle;
        return s;
    }
    // Adds a reference to a handle the caller keeps.
    static HString copyOf(HSTRING handle);

    HSTRING get() const { return handle_; }
    // Gives up ownership (for out parameters).
    HSTRING detach() { return std::exchange(handle_, nullptr); }
    // Frees the current value and gives the address to fill (for calls with an HSTRING* out parameter).
    HSTRING *put();

    std::u16string_view view() const;
    std::uint32_t length() const { return WindowsGetStringLen(handle_); }
    bool empty() const { return handle_ == nullptr; }

    friend bool operator==(const HString &a, const HString &b) { return a.view() == b.view(); }
    friend bool operator==(const HString &a, std::u16string_view b) { return a.view() == b; }

private:
    HSTRING handle_ = nullptr;
};

} // namespace rt
