// Process-wide state of the software display stack shared by its objects and the host surface.
#pragma once

#include <mutex>
#include <string>

#include "platform/d3d11/host.h"

namespace d3d11sw {

// Counts the call and returns the injected failure for it, or S_OK.
HRESULT enter(d3d11host::Call call);
void misuse(std::string what);
D3D_FEATURE_LEVEL maxFeatureLevel();
bool textureFormatSupported(DXGI_FORMAT format);
UINT mapPitchAlignment();
void noteLevelRequest(const D3D_FEATURE_LEVEL *levels, UINT count);
void noteTexture2D(const D3D11_TEXTURE2D_DESC &desc);
void noteSampler(const D3D11_SAMPLER_DESC &desc);
void noteSwapChain(const DXGI_SWAP_CHAIN_DESC1 &desc);
void noteFrameLatency(UINT frames);
void noteUnbind();
std::uint64_t nextObjectId();
void appendFrame(d3d11host::Frame frame);

// The byte that freshly discarded or flipped memory is filled with, so stale content is never mistaken for a frame.
constexpr std::uint8_t kPoison = 0xCD;

} // namespace d3d11sw
