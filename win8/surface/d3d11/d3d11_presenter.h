// The Direct3D 11 presenter: brings the surface device's device buffer to the front end's panel through one
// dynamic texture drawn as a quad turned by the display rotation. At most one presenter exists, and only in
// Direct3D surface mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/threads/thread_critical_section.h"
#include "platform/d3d11/d3d11.h"
#include "platform/rt/com_ptr.h"
#include "win8/surface/surface_feature_levels.h"
#include "win8/surface/surface_frame.h"

inline constexpr std::int32_t kD3DInitialPixelType = 1093;

struct D3DSurfacePresenter {
    std::int32_t textureWidth = 0, textureHeight = 0;
    std::int32_t swapChainWidth = 0, swapChainHeight = 0;
    std::int32_t texturePixelType = kD3DInitialPixelType;
    std::int32_t lastAppPixelType = kD3DInitialPixelType;
    rt::ComPtr<ID3D11InputLayout> inputLayout;
    rt::ComPtr<ID3D11Buffer> vertexBuffer;
    rt::ComPtr<ID3D11Buffer> indexBuffer;
    rt::ComPtr<ID3D11VertexShader> vertexShader;
    rt::ComPtr<ID3D11PixelShader> pixelShader;
    rt::ComPtr<ID3D11Texture2D> texture;
    rt::ComPtr<ID3D11ShaderResourceView> shaderResourceView;
    rt::ComPtr<ID3D11SamplerState> samplerState;
    rt::ComPtr<ID3D11Buffer> constantBuffer;
    float constantData[48] = {}; // three 4 x 4 matrices; the second is the rotation
    rt::ComPtr<ID3D11Device1> device;
    rt::ComPtr<ID3D11DeviceContext1> context;
    rt::ComPtr<IDXGISwapChain1> swapChain;
    rt::ComPtr<IInspectable> panel;
    rt::ComPtr<ID3D11RenderTargetView> renderTargetView;
    std::int32_t lastRotation = -1;
    CriticalSectionLock lock;

    // The swap chain a pending attach may put on the panel: attaches whose number is no longer current (a newer
    // swap chain, or the presenter gone) do nothing.
    std::shared_ptr<std::atomic<std::uint64_t>> currentAttach = std::make_shared<std::atomic<std::uint64_t>>(0);
    D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_9_1;
    // Where the presents read the frame, given at creation.
    qor::SurfaceFrameSource *source = nullptr;
};

// False when a presenter exists or creation failed (error 6 on device 2). The presenter shows the frames of
// source (the surface device's, or a test's own), which must outlive it.
bool d3dPresenterCreate(IInspectable *panel, qor::SurfaceFrameSource &source);
void d3dPresenterDestroy();
bool d3dPresenterExists();
D3DSurfacePresenter *d3dPresenterGet();
// False when a Direct3D failure stopped the present (error 6 on device 2 recorded). Runs inside the surface lock
// (the surface device's show) and takes the presenter lock after it.
bool d3dPresenterPresent();
void surfaceRendererTrim();

DXGI_FORMAT d3dFormatOfPixelType(std::int32_t pixelType);
// The map copy: one copy when the pitches agree, else each row with the smaller pitch.
void d3dCopyDeviceRows(std::uint8_t *target, std::size_t targetPitch, const std::uint8_t *source,
                       std::size_t sourcePitch, std::size_t rows);
// 0: no limit.
std::int32_t d3dClampTextureSize(D3D_FEATURE_LEVEL level);
UINT d3dMaxAnisotropy(D3D_FEATURE_LEVEL level);
float d3dRotationAngle(std::int32_t degrees);
