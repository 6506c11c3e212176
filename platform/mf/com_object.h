// A plain reference-counted object of the Media Foundation stand-ins: QueryInterface over the interfaces it lists
// (each derived from IUnknown), deleted at the last release.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/rt/unknown.h"

namespace mf {

template <class... Is> class ComObject : public Is... {
public:
    HRESULT QueryInterface(REFIID iid, void **object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == IUnknown::kIid) {
            *object = static_cast<IUnknown *>(static_cast<First *>(this));
        } else {
            (void)((iid == Is::kIid ? (*object = static_cast<Is *>(this), true) : false) || ...);
        }
        if (*object == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override {
        const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;

private:
    template <class T, class...> struct FirstOf { using type = T; };
    using First = typename FirstOf<Is...>::type;
    std::atomic<std::uint32_t> refs_{1};
};

} // namespace mf
