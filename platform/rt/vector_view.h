// Read-only lists (IVectorView), as the platform hands out lists of host names, endpoint pairs, mail addresses
// and attachments. Items are interface pointers or strings (platform/rt/held_value.h); an item handed out is the
// caller's (a reference added, a string duplicated). Each instantiation names its identifier through
// VectorViewIid next to its element type.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/rt/com_ptr.h"
#include "platform/rt/held_value.h"
#include "platform/rt/runtime_class.h"

template <class T> struct VectorViewIid;

template <class T> struct IVectorView : IInspectable {
    static_assert(std::is_pointer_v<T>, "elements are interface pointers or strings");
    static constexpr GUID kIid = VectorViewIid<T>::value;
    virtual HRESULT get_Size(std::uint32_t *size) = 0;
    // The element, the caller's own; E_BOUNDS past the end.
    virtual HRESULT GetAt(std::uint32_t index, T *item) = 0;
    // The first index holding the value (a string by its characters, an interface by identity of the pointer).
    virtual HRESULT IndexOf(T value, std::uint32_t *index, bool *found) = 0;

protected:
    ~IVectorView() = default;
};

template <> struct VectorViewIid<HSTRING> {
    static constexpr GUID value{0x2F13C006, 0xA03A, 0x5F69, {0xB0, 0x90, 0x75, 0xA4, 0x3E, 0x33, 0x42, 0x3E}};
};

namespace rt {

// A list over its own copy of the items; it never changes, so any thread may read it.
template <class T> class VectorView final : public RuntimeClass<VectorView<T>, IVectorView<T>> {
    using Item = std::remove_pointer_t<T>;

public:
    static std::u16string_view runtimeClassName() { return u"Windows.Foundation.Collections.IVectorView"; }

    // A list of interfaces taking over the references given; null when memory runs out.
    static ComPtr<IVectorView<T>> create(std::vector<ComPtr<Item>> items) {
        static_assert(!std::is_same_v<T, HSTRING>, "lists of strings are made from the strings");
        std::vector<HeldValue<T>> held;
        held.reserve(items.size());
        for (const ComPtr<Item> &item : items)
            held.emplace_back(item.get());
        auto *v = new (std::nothrow) VectorView(std::move(held));
        return ComPtr<IVectorView<T>>::attach(v);
    }

    // A list holding a reference to (or a copy of) each item given; null when memory runs out.
    static ComPtr<IVectorView<T>> make(const std::vector<T> &items) {
        std::vector<HeldValue<T>> held;
        held.reserve(items.size());
        for (const T &item : items)
            held.emplace_back(item);
        auto *v = new (std::nothrow) VectorView(std::move(held));
        return ComPtr<IVectorView<T>>::attach(v);
    }

    HRESULT get_Size(std::uint32_t *size) override {
        if (!size)
            return E_POINTER;
        *size = static_cast<std::uint32_t>(items_.size());
        return S_OK;
    }
    HRESULT GetAt(std::uint32_t index, T *item) override {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        if (index >= items_.size())
            return E_BOUNDS;
        *item = items_[index].copyOut();
        return S_OK;
    }
    HRESULT IndexOf(T value, std::uint32_t *index, bool *found) override {
        if (!index || !found)
            return E_POINTER;
        *index = 0;
        *found = false;
        for (std::uint32_t i = 0; i < items_.size(); ++i) {
            if (items_[i].equals(value)) {
                *index = i;
                *found = true;
                break;
            }
        }
        return S_OK;
    }

private:
    explicit VectorView(std::vector<HeldValue<T>> items) : items_(std::move(items)) {}
    const std::vector<HeldValue<T>> items_;
};

} // namespace rt
