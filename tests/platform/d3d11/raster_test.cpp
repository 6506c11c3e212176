/*
 * Tests the software rasteriser on small byte buffers without a device, from decoding single
 * texels through filtered sampling to filling triangles. Textures and targets are passed as views
 * that point into vectors held by the test, so a vector must outlive the calls that use its view.
 * Expected values follow from the format layouts and from pixel-centre geometry.
 */
#include "platform/d3d11/raster.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using d3d11sw::decodeTexel;
using d3d11sw::unorm8;

// Bytes of the 16-bit formats are little-endian and leave the last two entries zero: {0x00, 0xF8}
// is 0xF800, the top five bits, which are red in B5G6R5. The expected channels are in red, green,
// blue, alpha order whatever the format's own order.
struct TexelCase {
    DXGI_FORMAT format;
    std::array<std::uint8_t, 4> bytes; // memory order
    std::array<int, 4> rgba;
};

// Each format's channels by its own definition: packed formats from the least significant bit up.
const TexelCase kTexels[] = {
    {DXGI_FORMAT_B5G6R5_UNORM, {0x00, 0xF8}, {255, 0, 0, 255}},
    {DXGI_FORMAT_B5G6R5_UNORM, {0xE0, 0x07}, {0, 255, 0, 255}},
    {DXGI_FORMAT_B5G6R5_UNORM, {0x1F, 0x00}, {0, 0, 255, 255}},
    {DXGI_FORMAT_B5G6R5_UNORM, {0x01, 0x08}, {8, 0, 8, 255}}, // 1/31 of full scale rounds to 8
    {DXGI_FORMAT_B5G5R5A1_UNORM, {0x00, 0x7C}, {255, 0, 0, 0}},
    {DXGI_FORMAT_B5G5R5A1_UNORM, {0x00, 0x80}, {0, 0, 0, 255}},
    {DXGI_FORMAT_B5G5R5A1_UNORM, {0xE0, 0x03}, {0, 255, 0, 0}},
    {DXGI_FORMAT_B4G4R4A4_UNORM, {0x00, 0x0F}, {255, 0, 0, 0}},
    {DXGI_FORMAT_B4G4R4A4_UNORM, {0x00, 0xF0}, {0, 0, 0, 255}},
    {DXGI_FORMAT_B4G4R4A4_UNORM, {0x21, 0x00}, {0, 34, 17, 0}},
    {DXGI_FORMAT_B8G8R8A8_UNORM, {1, 2, 3, 4}, {3, 2, 1, 4}},
    {DXGI_FORMAT_B8G8R8X8_UNORM, {1, 2, 3, 4}, {3, 2, 1, 255}},
    {DXGI_FORMAT_R8G8B8A8_UNORM, {1, 2, 3, 4}, {1, 2, 3, 4}},
};

TEST(Raster, TexelsDecodeByTheFormatsDefinition) {
    for (const auto &c : kTexels) {
        float rgba[4];
        decodeTexel(c.format, c.bytes.data(), rgba);
        // For B4G4R4A4 the bytes {0x21, 0x00} hold blue 1 and green 2 out of 15, which scale to 17
        // and 34 of 255.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(unorm8(rgba[k]), c.rgba[k]) << "format " << c.format << " channel " << k;
    }
}

// A 2 x 1 texture, black then white.
struct Strip {
    std::vector<std::uint8_t> bytes{0, 0, 0, 255, 255, 255, 255, 255};
    d3d11sw::TextureView view() { return {bytes.data(), 2, 1, 8, DXGI_FORMAT_B8G8R8A8_UNORM}; }
};

TEST(Raster, BilinearSamplingWeighsNeighboursAndWraps) {
    // The position in texels is u * 2 - 0.5. For u = 0.375 that is 0.25, a quarter of the white
    // texel; for u = 0 it is -0.5, half of texel 0 and half of texel -1, which wraps to the white
    // one.
    struct {
        float u;
        float grey; // expected 0..1
    } cases[] = {
        {0.25f, 0.0f},                  // centre of texel 0
        {0.75f, 1.0f},                  // centre of texel 1
        {0.5f, 0.5f},                   // half way
        {0.375f, 0.25f}, {0.0f, 0.5f},  // the left edge blends with the last texel across the wrap
        {1.0f, 0.5f},    {1.25f, 0.0f}, // one whole turn on
        {-0.25f, 1.0f},
    };
    Strip strip;
    for (const auto &c : cases) {
        float rgba[4];
        // v = 0.5 is the centre of the only row, so the result depends on u alone.
        d3d11sw::sampleBilinearWrap(strip.view(), c.u, 0.5f, rgba);
        EXPECT_NEAR(rgba[0], c.grey, 1e-5) << "u " << c.u;
        EXPECT_NEAR(rgba[3], 1.0f, 1e-6);
    }
}

// A 4 x 4 target filled with 0xCD. A pixel counts as written when its first byte differs from the
// fill, which works because these tests draw pure white.
struct Target {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(4 * 4 * 4, 0xCD);
    d3d11sw::TargetView view() { return {bytes.data(), 4, 4, 16}; }
    int written() const {
        int n = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 4)
            n += bytes[i] != 0xCD;
        return n;
    }
};

TEST(Raster, ClockwiseTrianglesAreDrawnAndCounterClockwiseOnesCulled) {
    const D3D11_VIEWPORT vp{0, 0, 4, 4, 0, 1};
    // A single white texel gives 255 at any texture coordinate, so only coverage is being tested.
    std::vector<std::uint8_t> white(4, 255);
    d3d11sw::TextureView tex{white.data(), 1, 1, 4, DXGI_FORMAT_B8G8R8A8_UNORM};
    // Lower-left, upper-left, upper-right: clockwise on a y-down screen.
    const d3d11sw::ClipVertex cw[3] = {{-1, -1, 0, 1, 0, 1}, {-1, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 1, 0}};
    // Swapping the last two vertices keeps the same area but reverses the winding.
    const d3d11sw::ClipVertex ccw[3] = {cw[0], cw[2], cw[1]};
    Target a, b;
    std::uint64_t drawn = d3d11sw::drawTriangle(a.view(), vp, cw, tex);
    // The upper-left half of the 4 x 4 target including the diagonal.
    EXPECT_EQ(drawn, 10u);
    EXPECT_EQ(a.written(), 10);
    EXPECT_EQ(a.bytes[(0 * 4 + 3) * 4], 255);  // top-right pixel
    EXPECT_EQ(a.bytes[(3 * 4 + 0) * 4], 255);  // bottom-left
    EXPECT_EQ(a.bytes[(3 * 4 + 3) * 4], 0xCD); // bottom-right stays
    EXPECT_EQ(d3d11sw::drawTriangle(b.view(), vp, ccw, tex), 0u);
    EXPECT_EQ(b.written(), 0);
}

TEST(Raster, TwoHalvesOfAQuadCoverEveryPixelOnce) {
    const D3D11_VIEWPORT vp{0, 0, 4, 4, 0, 1};
    std::vector<std::uint8_t> white(4, 255);
    d3d11sw::TextureView tex{white.data(), 1, 1, 4, DXGI_FORMAT_B8G8R8A8_UNORM};
    const d3d11sw::ClipVertex q[4] = {
        {-1, -1, 0, 1, 0, 1}, {-1, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 1, 0}, {1, -1, 0, 1, 1, 1}};
    const d3d11sw::ClipVertex first[3] = {q[0], q[1], q[2]}, second[3] = {q[0], q[2], q[3]};
    Target t;
    d3d11sw::drawTriangle(t.view(), vp, first, tex);
    d3d11sw::drawTriangle(t.view(), vp, second, tex);
    // The halves share the edge from lower-left to upper-right; 16 means that no pixel along it
    // was left out.
    EXPECT_EQ(t.written(), 16);
}

} // namespace
