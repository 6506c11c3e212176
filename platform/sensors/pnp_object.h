// Plug-and-play object enumeration (the PnpObject statics): FindAllAsync finds the installed devices of a type,
// optionally filtered by a query text, and completes with a collection of objects, each carrying the requested
// properties that its device has, as strings. There is no hardware here: the devices are the ones the host
// installs (platform/sensors/host.h), none by default.
#pragma once

#include <cstdint>

#include "platform/rt/async_operation.h"
#include "platform/rt/unknown.h"

enum class PnpObjectType : std::int32_t {
    Unknown = 0,
    DeviceInterface = 1,
    DeviceContainer = 2,
    Device = 3,
    DeviceInterfaceClass = 4,
};

// The properties of one object, by key. Only the keys that were asked for and that the device has are present.
struct IPnpPropertyMapView : IInspectable {
    static constexpr GUID kIid{0x0ED7AF8B, 0xE399, 0x43DF, {0xA2, 0x17, 0xF3, 0x29, 0xBF, 0xEE, 0xB8, 0x3C}};
    virtual HRESULT get_Size(std::uint32_t *size) = 0;
    virtual HRESULT HasKey(HSTRING key, bool *found) = 0;
    // E_BOUNDS when the key is not present.
    virtual HRESULT Lookup(HSTRING key, HSTRING *value) = 0;

protected:
    ~IPnpPropertyMapView() = default;
};

struct IPnpObject : IInspectable {
    static constexpr GUID kIid{0xBC9D9C0B, 0x680C, 0x489C, {0x8A, 0x56, 0xB3, 0x20, 0x7A, 0xC4, 0xD0, 0xCC}};
    virtual HRESULT get_Type(PnpObjectType *type) = 0;
    virtual HRESULT get_Id(HSTRING *id) = 0;
    virtual HRESULT get_Properties(IPnpPropertyMapView **properties) = 0;

protected:
    ~IPnpObject() = default;
};

struct IPnpObjectCollection : IInspectable {
    static constexpr GUID kIid{0x3BF17500, 0xA1AA, 0x46CA, {0xB3, 0xFE, 0xE5, 0x39, 0xBF, 0xDD, 0x98, 0x91}};
    virtual HRESULT get_Size(std::uint32_t *size) = 0;
    // E_BOUNDS past the end.
    virtual HRESULT GetAt(std::uint32_t index, IPnpObject **object) = 0;

protected:
    ~IPnpObjectCollection() = default;
};

template <> struct AsyncOperationWithProgressIid<IPnpObjectCollection *, std::uint32_t> {
    static constexpr GUID value{0x4CB71BFB, 0x77F1, 0x48D8, {0x94, 0x12, 0x92, 0xA0, 0x74, 0x18, 0xAE, 0x30}};
};
using IPnpFindAllOperation = IAsyncOperationWithProgress<IPnpObjectCollection *, std::uint32_t>;
using PnpFindAllOperation = rt::AsyncOperationWithProgress<IPnpObjectCollection *, std::uint32_t>;
using PnpFindAllCompletedHandler = IAsyncOperationWithProgressCompletedHandler<IPnpObjectCollection *, std::uint32_t>;

// The statics of "Windows.Devices.Enumeration.Pnp.PnpObject" (platform/sensors/activation.h). The operation is
// returned at once; it completes later, on another thread, or has completed already, as the host chose.
struct IPnpObjectStatics : IInspectable {
    static constexpr GUID kIid{0x9F6E8275, 0x14B7, 0x422C, {0x99, 0x9D, 0xE4, 0xF3, 0xC7, 0xDE, 0xB7, 0x39}};
    // Every device of the type.
    virtual HRESULT FindAllAsync(PnpObjectType type, std::uint32_t keyCount, const HSTRING *requestedProperties,
                                 IPnpFindAllOperation **operation) = 0;
    // Those that match the filter, which may be empty (every device) or the container test
    // System.Devices.ContainerId:="{GUID}"; any other filter text is E_INVALIDARG.
    virtual HRESULT FindAllAsyncAqsFilter(PnpObjectType type, std::uint32_t keyCount,
                                          const HSTRING *requestedProperties, HSTRING filter,
                                          IPnpFindAllOperation **operation) = 0;

protected:
    ~IPnpObjectStatics() = default;
};

namespace sensors {

// Property keys a device can carry.
inline constexpr char16_t kPnpKeyDriverVersion[] = u"{A8B865DD-2E3D-4094-AD97-E593A70C75D6},3";
inline constexpr char16_t kPnpKeyDriverProvider[] = u"{A8B865DD-2E3D-4094-AD97-E593A70C75D6},9";
inline constexpr char16_t kPnpKeyContainerId[] = u"{8C7ED206-3F8A-4827-B3AB-AE9E1FAEFC6C},2";
inline constexpr char16_t kPnpKeyContainerIdName[] = u"System.Devices.ContainerId";
// The container of the computer's own devices.
inline constexpr char16_t kPnpComputerContainer[] = u"{00000000-0000-0000-FFFF-FFFFFFFFFFFF}";

// The factory of the class (what activation.cpp hands out).
IActivationFactory *pnpObjectFactory();

} // namespace sensors
