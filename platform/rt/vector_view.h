// Read-only views of vectors (IVectorView): what a runtime hands out when it builds a list for someone else, and
// the one implementation here, over the values given at construction. Items are interface pointers or strings
// (platform/rt/held_value.h); an item handed out is the caller's.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rt/held_value.h"
#include "platform/rt/runtime_class.h"

// Each instantiation has an identifier of its own, given by a specialisation next to the item type (strings
// below, storage files in platform/storage/storage_file.h).
template <class T> struct VectorViewIid;

template <class T> struct IVectorView : IInspectable {
    static constexpr GUID kIid = VectorViewIid<T>::value;
    // E_BOUNDS for an index at or past the end.
    virtual HRESULT GetAt(std::uint32_t index, T *item) = 0;
    virtual HRESULT get_Size(std::uint32_t *size) = 0;
    // The first index holding the value (a string by its characters, an interface by identity of the pointer).
    virtual HRESULT IndexOf(T value, std::uint32_t *index, bool *found) = 0;

protected:
    ~IVectorView() = default;
};

template <> struct VectorViewIid<HSTRING> {
    static constexpr GUID value{0x2F13C006, 0xA03A, 0x5F69, {0xB0, 0x90, 0x75, 0xA4, 0x3E, 0x33, 0x42, 0x3E}};
};

namespace rt {

// A view over its own copy of the items; it never changes, so any thread may read it.
template <class T> class VectorView final : public RuntimeClass<VectorView<T>, IVectorView<T>> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Foundation.Collections.VectorView"; }

    explicit VectorView(const std::vector<T> &items) {
        items_.reserve(items.size());
        for (const T &item : items)
            items_.emplace_back(item);
    }

    // A new view with its starting reference, or null when memory runs out.
    static ComPtr<IVectorView<T>> make(const std::vector<T> &items) {
        auto *view = makeObject<VectorView>(items);
        return view ? ComPtr<IVectorView<T>>::attach(view) : nullptr;
    }

    HRESULT GetAt(std::uint32_t index, T *item) override {
        if (!item)
            return E_POINTER;
        *item = T{};
        if (index >= items_.size())
            return E_BOUNDS;
        *item = items_[index].copyOut();
        return S_OK;
    }
    HRESULT get_Size(std::uint32_t *size) override {
        if (!size)
            return E_POINTER;
        *size = static_cast<std::uint32_t>(items_.size());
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
    std::vector<HeldValue<T>> items_;
};

} // namespace rt
