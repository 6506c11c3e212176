// The software Direct3D 11 device: the calls the surface presenter makes, and nothing else. Drawing is one
// fixed pipeline (textured triangles, positions times a constant-buffer matrix, bilinear wrap sampling) run by
// the stand-in's own shader blobs; see platform/d3d11/host.h for what the host can observe and inject.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d11/dxgi.h"
#include "platform/rt/unknown.h"

// Declares the types, constants and abstract interfaces through which a caller creates a device,
// makes resources and views with it, and draws through its immediate context. D3D11CreateDevice is
// the way in: it yields the device, the context or both, and the device's Create calls turn a
// description into a reference-counted object. The context then holds the bindings that
// DrawIndexed reads together, so the state must be set before the draw. The descriptions can
// express more than the implementation accepts; what it refuses comes back as a failed HRESULT or
// a reported misuse. Feature levels are ordered by value, and the implementation compares them
// with >= and <=.
enum D3D_FEATURE_LEVEL : std::uint32_t {
    D3D_FEATURE_LEVEL_9_1 = 0x9100,
    D3D_FEATURE_LEVEL_9_2 = 0x9200,
    D3D_FEATURE_LEVEL_9_3 = 0x9300,
    D3D_FEATURE_LEVEL_10_0 = 0xA000,
    D3D_FEATURE_LEVEL_10_1 = 0xA100,
    D3D_FEATURE_LEVEL_11_0 = 0xB000,
    D3D_FEATURE_LEVEL_11_1 = 0xB100,
};

enum D3D_DRIVER_TYPE : std::uint32_t {
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
    D3D_DRIVER_TYPE_REFERENCE = 2,
    D3D_DRIVER_TYPE_NULL = 3,
    D3D_DRIVER_TYPE_SOFTWARE = 4,
    D3D_DRIVER_TYPE_WARP = 5,
};

// D3D11CreateDevice accepts a flags argument but does not read it, so this bit changes nothing
// there.
constexpr UINT D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20;
// D3D11CreateDevice returns E_INVALIDARG for another sdkVersion.
constexpr UINT D3D11_SDK_VERSION = 7;

// Usage picks the way contents can change later: UpdateSubresource takes default-usage buffers and
// Map takes dynamic textures. An immutable buffer has to come with initial data.
enum D3D11_USAGE : std::uint32_t {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};

// Bits to be combined in BindFlags. The shader-resource and render-target bits decide whether a
// view of a texture can be made, and the constant-buffer bit makes CreateBuffer insist on a size
// that is a multiple of 16.
constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;
constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;

struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};

// For textures SysMemPitch is the distance between source rows: a 100-pixel BGRA texture copies
// 400 bytes per row, and with a pitch of 512 skips the other 112. Buffers ignore both pitches and
// copy ByteWidth bytes.
struct D3D11_SUBRESOURCE_DATA {
    const void *pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

// CreateTexture2D accepts one mip level, one array slice and one sample, with nonzero sides no
// larger than the feature level permits.
struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

enum D3D11_RTV_DIMENSION : std::uint32_t {
    D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
};

// Texture2DArray is checked only when ViewDimension says TEXTURE2DARRAY, and must then name mip 0,
// slice 0 and a count of 1.
struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_RTV_DIMENSION ViewDimension;
    struct {
        UINT MipSlice;
        UINT FirstArraySlice;
        UINT ArraySize;
    } Texture2DArray;
};

enum D3D11_FILTER : std::uint32_t { D3D11_FILTER_MIN_MAG_MIP_POINT = 0, D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15 };
enum D3D11_TEXTURE_ADDRESS_MODE : std::uint32_t {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
};
enum D3D11_COMPARISON_FUNC : std::uint32_t { D3D11_COMPARISON_NEVER = 1, D3D11_COMPARISON_ALWAYS = 8 };

// CreateSamplerState refuses a filter other than linear, an axis that does not wrap, anisotropy
// above 16, or MinLOD above MaxLOD.
struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU;
    D3D11_TEXTURE_ADDRESS_MODE AddressV;
    D3D11_TEXTURE_ADDRESS_MODE AddressW;
    float MipLODBias;
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    float BorderColor[4];
    float MinLOD;
    float MaxLOD;
};

enum D3D11_INPUT_CLASSIFICATION : std::uint32_t {
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1,
};

// The accepted layout makes a vertex of at least 20 bytes: three position floats followed by two
// texture coordinates.
struct D3D11_INPUT_ELEMENT_DESC {
    const char *SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
};

// Map accepts write-discard alone; plain write is reported as misuse and returns E_INVALIDARG.
enum D3D11_MAP : std::uint32_t { D3D11_MAP_WRITE = 2, D3D11_MAP_WRITE_DISCARD = 4 };

// Writers must step from row to row by RowPitch, which can be larger than the bytes of one row,
// and may use pData only until Unmap.
struct D3D11_MAPPED_SUBRESOURCE {
    void *pData;
    UINT RowPitch;
    UINT DepthPitch;
};

struct D3D11_VIEWPORT {
    float TopLeftX;
    float TopLeftY;
    float Width;
    float Height;
    float MinDepth;
    float MaxDepth;
};

// UpdateSubresource refuses a non-null box, so partial updates are not available.
struct D3D11_BOX {
    UINT left, top, front, right, bottom, back;
};

enum D3D11_PRIMITIVE_TOPOLOGY : std::uint32_t {
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
};

// The ids in this header share a prefix and differ in the last byte, so a new interface needs an
// unused value or QueryInterface would confuse two types. Destructors are protected and
// non-virtual: an interface pointer cannot be deleted, only released.
struct ID3D11DeviceChild : IUnknown {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x03, 0x01}};

protected:
    ~ID3D11DeviceChild() = default;
};

struct ID3D11Resource : ID3D11DeviceChild {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x03, 0x02}};

protected:
    ~ID3D11Resource() = default;
};

struct ID3D11Buffer : ID3D11Resource {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x03, 0x03}};
    virtual void GetDesc(D3D11_BUFFER_DESC *desc) = 0;

protected:
    ~ID3D11Buffer() = default;
};

struct ID3D11Texture2D : ID3D11Resource {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x03, 0x04}};
    virtual void GetDesc(D3D11_TEXTURE2D_DESC *desc) = 0;

protected:
    ~ID3D11Texture2D() = default;
};

// The argument named last becomes the final id byte. These types add no methods; they exist so the
// binding calls are checked at compile time, and the implementation casts them back to its own
// classes.
#define QOR_D3D11_CHILD(Name, last)                                                                                    \
    struct Name : ID3D11DeviceChild {                                                                                  \
        static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x03, last}};      \
                                                                                                                       \
    protected:                                                                                                         \
        ~Name() = default;                                                                                             \
    }
QOR_D3D11_CHILD(ID3D11ShaderResourceView, 0x10);
QOR_D3D11_CHILD(ID3D11RenderTargetView, 0x11);
QOR_D3D11_CHILD(ID3D11SamplerState, 0x12);
QOR_D3D11_CHILD(ID3D11VertexShader, 0x13);
QOR_D3D11_CHILD(ID3D11PixelShader, 0x14);
QOR_D3D11_CHILD(ID3D11InputLayout, 0x15);
#undef QOR_D3D11_CHILD

struct ID3D11ClassLinkage;
struct D3D11_SHADER_RESOURCE_VIEW_DESC;

// Methods of the real interface are left out, which shifts the virtual table, so callers must be
// compiled against this header.
struct ID3D11DeviceContext : ID3D11DeviceChild {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x03, 0x20}};
    virtual void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer *const *buffers) = 0;
    virtual void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView *const *views) = 0;
    virtual void PSSetShader(ID3D11PixelShader *shader, void *const *classInstances, UINT instanceCount) = 0;
    virtual void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState *const *samplers) = 0;
    virtual void VSSetShader(ID3D11VertexShader *shader, void *const *classInstances, UINT instanceCount) = 0;
    virtual void DrawIndexed(UINT indexCount, UINT startIndex, std::int32_t baseVertex) = 0;
    virtual HRESULT Map(ID3D11Resource *resource, UINT subresource, D3D11_MAP type, UINT flags,
                        D3D11_MAPPED_SUBRESOURCE *mapped) = 0;
    // Must follow a successful Map before the texture can be drawn from or mapped again.
    virtual void Unmap(ID3D11Resource *resource, UINT subresource) = 0;
    virtual void IASetInputLayout(ID3D11InputLayout *layout) = 0;
    virtual void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer *const *buffers, const UINT *strides,
                                    const UINT *offsets) = 0;
    virtual void IASetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format, UINT offset) = 0;
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView *const *views, void *depthStencil) = 0;
    virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT *viewports) = 0;
    // data must supply the whole buffer; the pitches and the subresource number are not read.
    virtual void UpdateSubresource(ID3D11Resource *resource, UINT subresource, const D3D11_BOX *box, const void *data,
                                   UINT rowPitch, UINT depthPitch) = 0;
    virtual void ClearState() = 0;
    virtual void Flush() = 0;

protected:
    ~ID3D11DeviceContext() = default;
};

struct ID3D11DeviceContext1 : ID3D11DeviceContext {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x03, 0x21}};

protected:
    ~ID3D11DeviceContext1() = default;
};

// The Create calls clear the output pointer before other checks, so after a failure it is null. On
// success the caller owns one reference and must release it.
struct ID3D11Device : IUnknown {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x03, 0x30}};
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                 ID3D11Buffer **buffer) = 0;
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                    ID3D11Texture2D **texture) = 0;
    // Only views of the whole resource (desc null) are offered.
    virtual HRESULT CreateShaderResourceView(ID3D11Resource *resource, const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                             ID3D11ShaderResourceView **view) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                           ID3D11RenderTargetView **view) = 0;
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *elements, UINT count, const void *bytecode,
                                      std::size_t length, ID3D11InputLayout **layout) = 0;
    virtual HRESULT CreateVertexShader(const void *bytecode, std::size_t length, ID3D11ClassLinkage *linkage,
                                       ID3D11VertexShader **shader) = 0;
    virtual HRESULT CreatePixelShader(const void *bytecode, std::size_t length, ID3D11ClassLinkage *linkage,
                                      ID3D11PixelShader **shader) = 0;
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **sampler) = 0;
    // An unsupported format gives E_FAIL as well as a zero mask, so callers must be ready for a
    // failed result as a normal answer.
    virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT *support) = 0;
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
    // Hands out the device's one context with a reference added for the caller.
    virtual void GetImmediateContext(ID3D11DeviceContext **context) = 0;

protected:
    ~ID3D11Device() = default;
};

// Adds no methods; it gives QueryInterface a distinct id to answer.
struct ID3D11Device1 : ID3D11Device {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x03, 0x31}};

protected:
    ~ID3D11Device1() = default;
};

// Levels: the first of the list the adapter offers; with no list, 11_0 down to 9_1.
HRESULT D3D11CreateDevice(IDXGIAdapter *adapter, D3D_DRIVER_TYPE driverType, void *software, UINT flags,
                          const D3D_FEATURE_LEVEL *levels, UINT levelCount, UINT sdkVersion, ID3D11Device **device,
                          D3D_FEATURE_LEVEL *chosenLevel, ID3D11DeviceContext **context);
