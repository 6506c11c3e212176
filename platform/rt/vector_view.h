// Read-only lists of interface pointers (IVectorView), as the platform hands out lists of host names and
// endpoint pairs. Each instantiation names its identifier through VectorViewIid next to its element type.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"

template <class T> struct VectorViewIid;

template <class T> struct IVectorView : IInspectable {
    static_assert(std::is_pointer_v<T>, "elements are interface pointers");
    static constexpr GUID kIid = VectorViewIid<T>::value;
    virtual HRESULT get_Size(std::uint32_t *size) = 0;
    // The element with a reference of the caller's own; E_BOUNDS past the end.
    virtual HRESULT GetAt(std::uint32_t index, T *item) = 0;

protected:
    ~IVectorView() = default;
};

namespace rt {

template <class T> class VectorView final : public RuntimeClass<VectorView<T>, IVectorView<T>> {
    using Item = std::remove_pointer_t<T>;

public:
    static std::u16string_view runtimeClassName() { return u"Windows.Foundation.Collections.IVectorView"; }

    // A list holding a reference to each item; null when memory runs out.
    static ComPtr<IVectorView<T>> create(std::vector<ComPtr<Item>> items) {
        auto *v = new (std::nothrow) VectorView(std::move(items));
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
        items_[index].copyTo(item);
        return S_OK;
    }

private:
    explicit VectorView(std::vector<ComPtr<Item>> items) : items_(std::move(items)) {}
    const std::vector<ComPtr<Item>> items_;
};

} // namespace rt
