// The stand-in's drawing core: texel decoding by each format's own definition, bilinear wrap sampling, and
// triangles rasterised over pixel centres with back faces (counter-clockwise on screen) culled.
#pragma once

#include <cstdint>

#include "platform/d3d11/d3d11.h"

namespace d3d11sw {

// Bytes per texel of a texture format, 0 for formats textures here cannot have.
UINT formatBytes(DXGI_FORMAT format);
// The texel at p as red, green, blue, alpha in 0..1.
void decodeTexel(DXGI_FORMAT format, const std::uint8_t *p, float rgba[4]);
std::uint8_t unorm8(float value);

struct TextureView {
    const std::uint8_t *data;
    UINT width, height, rowPitch;
    DXGI_FORMAT format;
};
struct TargetView {
    std::uint8_t *data; // B8G8R8A8
    UINT width, height, rowPitch;
};
// A vertex after the vertex stage: clip position (w is 1 here) and texture coordinates.
struct ClipVertex {
    float x, y, z, w, u, v;
};

void sampleBilinearWrap(const TextureView &texture, double u, double v, float rgba[4]);
// Returns the number of pixels written.
std::uint64_t drawTriangle(const TargetView &target, const D3D11_VIEWPORT &viewport, const ClipVertex vertices[3],
                           const TextureView &texture);

} // namespace d3d11sw
