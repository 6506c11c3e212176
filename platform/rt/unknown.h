// The base interfaces of every component object: reference counting and interface lookup (IUnknown), class
// identity (IInspectable), activation, closing and weak references. Objects are agile: any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rt/guid.h"
#include "platform/rt/hresult.h"
#include "platform/rt/string.h"

enum TrustLevel : std::int32_t { BaseTrust = 0, PartialTrust = 1, FullTrust = 2 };

// Memory whose ownership crosses an interface (the identifier array of GetIids); the caller frees it.
void *CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void *block);

struct IUnknown {
    static constexpr GUID kIid{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual HRESULT QueryInterface(REFIID iid, void **object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

    template <class I> HRESULT QueryInterface(I **object) {
        return QueryInterface(iidOf<I>(), reinterpret_cast<void **>(object));
    }

protected:
    ~IUnknown() = default;
};

struct IInspectable : IUnknown {
    static constexpr GUID kIid{0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
    // The runtime interfaces the object implements, in declared order; the array is freed with CoTaskMemFree.
    virtual HRESULT GetIids(std::uint32_t *count, IID **iids) = 0;
    virtual HRESULT GetRuntimeClassName(HSTRING *className) = 0;
    virtual HRESULT GetTrustLevel(TrustLevel *level) = 0;

protected:
    ~IInspectable() = default;
};

struct IActivationFactory : IInspectable {
    static constexpr GUID kIid{0x00000035, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual HRESULT ActivateInstance(IInspectable **instance) = 0;

protected:
    ~IActivationFactory() = default;
};

struct IClosable : IInspectable {
    static constexpr GUID kIid{0x30D5A829, 0x7FA4, 0x4026, {0x83, 0xBB, 0xD7, 0x5B, 0xAE, 0x4E, 0xA9, 0x9E}};
    virtual HRESULT Close() = 0;

protected:
    ~IClosable() = default;
};

struct IWeakReference : IUnknown {
    static constexpr GUID kIid{0x00000037, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    // S_OK with a null object once the object is gone.
    virtual HRESULT Resolve(REFIID iid, IInspectable **object) = 0;

    template <class I> HRESULT Resolve(I **object) {
        return Resolve(iidOf<I>(), reinterpret_cast<IInspectable **>(object));
    }

protected:
    ~IWeakReference() = default;
};

struct IWeakReferenceSource : IUnknown {
    static constexpr GUID kIid{0x00000038, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual HRESULT GetWeakReference(IWeakReference **weakReference) = 0;

protected:
    ~IWeakReferenceSource() = default;
};
