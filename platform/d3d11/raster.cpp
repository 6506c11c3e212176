/*
 * Turns texels into float colours, samples a texture with wrapping bilinear filtering and fills
 * triangles into a BGRA target. Data flows from the triangle loop, which finds u and v for each
 * covered pixel centre, through the sampler, which decodes one or four texels, to the rounding
 * back to bytes. The functions keep no state between calls and trust the caller's sizes, pitches
 * and pointers. The sampler gets its texel stride from the format table, so a format missing there
 * has stride 0 and decodes to zeros.
 */
#include "platform/d3d11/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d11sw {

UINT formatBytes(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
        return 4;
    case DXGI_FORMAT_B5G6R5_UNORM:
    case DXGI_FORMAT_B5G5R5A1_UNORM:
    case DXGI_FORMAT_B4G4R4A4_UNORM:
        return 2;
    default:
        return 0;
    }
}

namespace {
// Divides by the largest value the bits can hold, so full scale is exactly 1. For 0xF800 with
// shift 11 and 5 bits, 31 / 31 gives 1.0.
float field(std::uint32_t word, int shift, int bits) {
    std::uint32_t max = (1u << bits) - 1;
    return static_cast<float>((word >> shift) & max) / static_cast<float>(max);
}
} // namespace

// Packed formats name their channels from the least significant bit up; byte formats in memory order.
void decodeTexel(DXGI_FORMAT format, const std::uint8_t *p, float rgba[4]) {
    // Built byte by byte, so the result does not depend on the host's byte order. It is read
    // before the format is known, so p must have two readable bytes for every format.
    std::uint32_t w16 = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        for (int i = 0; i < 4; ++i)
            rgba[i] = p[i] / 255.0f;
        return;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
        rgba[0] = p[2] / 255.0f;
        rgba[1] = p[1] / 255.0f;
        rgba[2] = p[0] / 255.0f;
        // The fourth byte of B8G8R8X8 carries no alpha, so the texel counts as opaque whatever is
        // stored there.
        rgba[3] = format == DXGI_FORMAT_B8G8R8X8_UNORM ? 1.0f : p[3] / 255.0f;
        return;
    case DXGI_FORMAT_B5G6R5_UNORM:
        rgba[2] = field(w16, 0, 5);
        rgba[1] = field(w16, 5, 6);
        rgba[0] = field(w16, 11, 5);
        rgba[3] = 1.0f;
        return;
    case DXGI_FORMAT_B5G5R5A1_UNORM:
        rgba[2] = field(w16, 0, 5);
        rgba[1] = field(w16, 5, 5);
        rgba[0] = field(w16, 10, 5);
        rgba[3] = field(w16, 15, 1);
        return;
    case DXGI_FORMAT_B4G4R4A4_UNORM:
        rgba[2] = field(w16, 0, 4);
        rgba[1] = field(w16, 4, 4);
        rgba[0] = field(w16, 8, 4);
        rgba[3] = field(w16, 12, 4);
        return;
    default:
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
        return;
    }
}

std::uint8_t unorm8(float value) {
    float clamped = std::clamp(value, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::floor(clamped * 255.0f + 0.5f));
}

namespace {
// The remainder in C++ takes the sign of i, so negative results are moved up by n: with n = 4, -1
// gives 3 and 4 gives 0. n must not be zero.
UINT wrapIndex(long long i, UINT n) {
    long long m = i % static_cast<long long>(n);
    return static_cast<UINT>(m < 0 ? m + n : m);
}
} // namespace

void sampleBilinearWrap(const TextureView &t, double u, double v, float rgba[4]) {
    // Texel centres sit at half-integers of u * width; the fraction between the two nearest is the weight.
    // Coordinates a hair short of a texel centre count as on it.
    constexpr double kCentre = 1e-6;
    // With a width of 4, u = 0.125 gives just over 0, the centre of texel 0. u = 0 gives about
    // -0.5, whose floor is -1, so texels 3 and 0 are blended half and half across the wrap.
    double tx = u * t.width - 0.5 + kCentre;
    double ty = v * t.height - 0.5 + kCentre;
    double fx0 = std::floor(tx), fy0 = std::floor(ty);
    double fx = tx - fx0, fy = ty - fy0;
    UINT x0 = wrapIndex(static_cast<long long>(fx0), t.width), x1 = wrapIndex(static_cast<long long>(fx0) + 1, t.width);
    UINT y0 = wrapIndex(static_cast<long long>(fy0), t.height),
         y1 = wrapIndex(static_cast<long long>(fy0) + 1, t.height);
    UINT bpp = formatBytes(t.format);
    // On a texel centre the neighbours weigh nothing; reading one texel gives the same 8-bit result faster.
    if (fx < 2 * kCentre && fy < 2 * kCentre) {
        decodeTexel(t.format, t.data + static_cast<std::size_t>(y0) * t.rowPitch + x0 * bpp, rgba);
        return;
    }
    float c[4][4];
    const UINT xs[2] = {x0, x1}, ys[2] = {y0, y1};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            decodeTexel(t.format, t.data + static_cast<std::size_t>(ys[j]) * t.rowPitch + xs[i] * bpp, c[j * 2 + i]);
    for (int k = 0; k < 4; ++k) {
        double top = c[0][k] * (1 - fx) + c[1][k] * fx;
        double bottom = c[2][k] * (1 - fx) + c[3][k] * fx;
        rgba[k] = static_cast<float>(top * (1 - fy) + bottom * fy);
    }
}

// Maps the vertices to pixels, culls, clips the bounding box to viewport and target, then tests
// each pixel centre against the three edges. Depth takes no part, and u and v are interpolated
// linearly on screen, which is exact while the three w are equal.
std::uint64_t drawTriangle(const TargetView &target, const D3D11_VIEWPORT &vp, const ClipVertex in[3],
                           const TextureView &texture) {
    // Clip to screen: x right, y down.
    double sx[3], sy[3];
    for (int i = 0; i < 3; ++i) {
        double w = in[i].w != 0 ? in[i].w : 1.0;
        sx[i] = vp.TopLeftX + (in[i].x / w + 1.0) * 0.5 * vp.Width;
        sy[i] = vp.TopLeftY + (1.0 - in[i].y / w) * 0.5 * vp.Height;
    }
    // Twice the signed area. Screen points (0,0), (100,0), (100,100) give 100 * 100 - 0 * 100 =
    // 10000.
    double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sy[1] - sy[0]) * (sx[2] - sx[0]);
    // With y down, a positive area is clockwise on screen: the front face. Back faces and degenerate ones go.
    if (!(area > 0))
        return 0;
    // These four bounds also keep the writes inside the target: no centre left of 0 or right of
    // target.width passes the checks below.
    double left = std::max<double>({0.0, vp.TopLeftX, std::min({sx[0], sx[1], sx[2]})});
    double right =
        std::min<double>({static_cast<double>(target.width), vp.TopLeftX + vp.Width, std::max({sx[0], sx[1], sx[2]})});
    double top = std::max<double>({0.0, vp.TopLeftY, std::min({sy[0], sy[1], sy[2]})});
    double bottom = std::min<double>(
        {static_cast<double>(target.height), vp.TopLeftY + vp.Height, std::max({sy[0], sy[1], sy[2]})});
    if (left >= right || top >= bottom)
        return 0;
    // Pixels on an edge shared by two triangles are drawn by both rather than by neither; without blending the
    // second write repeats the first.
    const double slack = 1e-7 * area;
    std::uint64_t written = 0;
    // Rounded outwards, with the centre checks trimming the excess: bounds 2.7 and 5.2 visit x = 2
    // to 5, but centres 2.5 and 5.5 are skipped, leaving 3 and 4.
    long x0 = static_cast<long>(std::floor(left)), x1 = static_cast<long>(std::ceil(right));
    long y0 = static_cast<long>(std::floor(top)), y1 = static_cast<long>(std::ceil(bottom));
    for (long y = y0; y < y1; ++y) {
        double py = y + 0.5;
        if (py < top || py > bottom)
            continue;
        for (long x = x0; x < x1; ++x) {
            double px = x + 0.5;
            if (px < left || px > right)
                continue;
            double b[3];
            for (int i = 0; i < 3; ++i) {
                int a = (i + 1) % 3, c = (i + 2) % 3;
                // The edge function of the side opposite vertex i: zero on that side and equal to
                // area at the vertex. The three add up to area, so dividing by it below turns them
                // into weights that sum to 1.
                b[i] = (sx[c] - sx[a]) * (py - sy[a]) - (sy[c] - sy[a]) * (px - sx[a]);
            }
            if (b[0] < -slack || b[1] < -slack || b[2] < -slack)
                continue;
            double u = (b[0] * in[0].u + b[1] * in[1].u + b[2] * in[2].u) / area;
            double v = (b[0] * in[0].v + b[1] * in[1].v + b[2] * in[2].v) / area;
            float rgba[4];
            sampleBilinearWrap(texture, u, v, rgba);
            std::uint8_t *out =
                target.data + static_cast<std::size_t>(y) * target.rowPitch + static_cast<std::size_t>(x) * 4;
            // The target holds blue first, so red and blue change places. Alpha is stored like a
            // colour, without blending.
            out[0] = unorm8(rgba[2]);
            out[1] = unorm8(rgba[1]);
            out[2] = unorm8(rgba[0]);
            out[3] = unorm8(rgba[3]);
            ++written;
        }
    }
    return written;
}

} // namespace d3d11sw
