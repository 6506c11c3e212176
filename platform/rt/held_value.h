// How a collection or an operation keeps a value of a runtime type: an interface pointer with a reference of its
// own, a runtime string with a reference of its own, a plain number or flag as it is. A value handed out is the
// caller's (a reference added, a string duplicated).
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"

namespace rt {

template <class T, class = void> class HeldValue;

// Interface pointers.
template <class T> class HeldValue<T *, std::enable_if_t<std::is_class_v<T>>> {
public:
    HeldValue() = default;
    explicit HeldValue(T *value) : value_(value) {}
    // The value with a reference of the caller's own (null stays null).
    T *copyOut() const {
        if (value_)
            value_->AddRef();
        return value_.get();
    }
    bool equals(T *other) const { return value_.get() == other; }
    T *peek() const { return value_.get(); }

private:
    ComPtr<T> value_;
};

// Runtime strings: compared by their characters.
template <> class HeldValue<HSTRING> {
public:
    HeldValue() = default;
    explicit HeldValue(HSTRING value) : value_(HString::copyOf(value)) {}
    HSTRING copyOut() const { return HString(value_).detach(); }
    bool equals(HSTRING other) const {
        std::uint32_t length = 0;
        const char16_t *text = WindowsGetStringRawBuffer(other, &length);
        return value_.view() == std::u16string_view(text, length);
    }
    HSTRING peek() const { return value_.get(); }

private:
    HString value_;
};

// Numbers and flags.
template <class T> class HeldValue<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
public:
    HeldValue() = default;
    explicit HeldValue(T value) : value_(value) {}
    T copyOut() const { return value_; }
    bool equals(T other) const { return value_ == other; }
    T peek() const { return value_; }

private:
    T value_{};
};

} // namespace rt
