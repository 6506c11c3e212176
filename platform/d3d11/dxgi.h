// The DXGI side of the software display stack: formats, the device's DXGI face, adapter, factory and the
// flip-model swap chain that the presenter composes onto the panel. Only what the runtime calls is here.
#pragma once

#include <cstdint>

#include "platform/rt/unknown.h"

using UINT = std::uint32_t;

// Each name lists its channels from the lowest bits upwards: B8G8R8A8 keeps blue in byte 0 and
// alpha in byte 3, while B5G6R5 keeps blue in bits 0 to 4, green in 5 to 10 and red in 11 to 15.
// The numbers are those of the Windows headers, so an added format must take its published value.
enum DXGI_FORMAT : std::uint32_t {
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_R32G32B32_FLOAT = 6,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_R32G32_FLOAT = 16,
    DXGI_FORMAT_R16_UINT = 57,
    DXGI_FORMAT_B5G6R5_UNORM = 85,
    DXGI_FORMAT_B5G5R5A1_UNORM = 86,
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,
    DXGI_FORMAT_B8G8R8X8_UNORM = 88,
    DXGI_FORMAT_B4G4R4A4_UNORM = 115,
};

struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
};

constexpr UINT DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;

enum DXGI_SCALING : std::uint32_t { DXGI_SCALING_STRETCH = 0, DXGI_SCALING_NONE = 1 };
// Only FLIP_SEQUENTIAL belongs to the flip model here. Windows has no effect numbered 2, so the
// gap must stay.
enum DXGI_SWAP_EFFECT : std::uint32_t {
    DXGI_SWAP_EFFECT_DISCARD = 0,
    DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
    DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
};
// PREMULTIPLIED expects colours already scaled by alpha, so half-transparent white is about 128 in
// all four channels; STRAIGHT would store it as 255, 255, 255, 128.
enum DXGI_ALPHA_MODE : std::uint32_t {
    DXGI_ALPHA_MODE_UNSPECIFIED = 0,
    DXGI_ALPHA_MODE_PREMULTIPLIED = 1,
    DXGI_ALPHA_MODE_STRAIGHT = 2,
    DXGI_ALPHA_MODE_IGNORE = 3,
};

struct DXGI_SWAP_CHAIN_DESC1 {
    UINT Width;
    UINT Height;
    DXGI_FORMAT Format;
    std::int32_t Stereo;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage;
    UINT BufferCount;
    DXGI_SCALING Scaling;
    DXGI_SWAP_EFFECT SwapEffect;
    DXGI_ALPHA_MODE AlphaMode;
    UINT Flags;
};

// The top bit marks failure, 0x87A is the DXGI facility and the low 16 bits hold the code, here 1.
constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);

struct IDXGIObject : IUnknown {
    // Each interface below hides this with an id of its own; without one, its kIid would silently
    // be the base's.
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x01, 0x01}};
    virtual HRESULT GetParent(REFIID iid, void **parent) = 0;

protected:
    // Protected and non-virtual, so deleting through an interface pointer does not compile and the
    // object has to go through its reference count.
    ~IDXGIObject() = default;
};

// Adds no methods: it is the middle step from IDXGIDevice1::GetAdapter to GetParent, the usual way
// in DXGI to the factory behind a device.
struct IDXGIAdapter : IDXGIObject {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x01, 0x02}};

protected:
    ~IDXGIAdapter() = default;
};

struct IDXGIDevice1 : IDXGIObject {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x01, 0x03}};
    virtual HRESULT GetAdapter(IDXGIAdapter **adapter) = 0;
    virtual HRESULT SetMaximumFrameLatency(UINT frames) = 0;

protected:
    ~IDXGIDevice1() = default;
};

struct IDXGISwapChain1 : IDXGIObject {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x01, 0x04}};
    virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
    // Buffer 0 is always the current back buffer, as in the flip model.
    virtual HRESULT GetBuffer(UINT buffer, REFIID iid, void **surface) = 0;
    virtual HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1 *desc) = 0;

protected:
    ~IDXGISwapChain1() = default;
};

struct IDXGIFactory2 : IDXGIObject {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x01, 0x05}};
    // A swap chain for composition: shown only once a panel has it.
    virtual HRESULT CreateSwapChainForComposition(IUnknown *device, const DXGI_SWAP_CHAIN_DESC1 *desc,
                                                  void *restrictToOutput, IDXGISwapChain1 **swapChain) = 0;

protected:
    ~IDXGIFactory2() = default;
};
