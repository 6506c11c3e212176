// The pixel rules and the equal-size conversion behind the surface's pixel conversion: the channel layouts of
// the pixel types, per-pixel rules that move each channel to its place in the destination value, loops over
// runs of pixels that the compiler vectorises (built for SSE2 and for AVX2, chosen at run time), and the
// quarter turns done in square blocks transposed in registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "qor/surface.h"

namespace qor::pixel_kernels {

inline constexpr int32_t kOrderRedHigh = 0x400;
inline constexpr int32_t kOrderBlueHigh = 0x800;

// Position and width of each channel inside a pixel value, and the bits that are always one.
struct PixelLayout {
    bool known;
    uint8_t redShift, redBits, greenShift, greenBits, blueShift, blueBits;
    uint32_t ones;
};

// Layouts 1-7 for red in the high bits; the other order exchanges red and blue.
inline constexpr PixelLayout kLayouts[8] = {
    {false, 0, 0, 0, 0, 0, 0, 0},           {true, 8, 4, 4, 4, 0, 4, 0}, // 4:4:4
    {true, 11, 5, 5, 6, 0, 5, 0},                                        // 5:6:5
    {true, 10, 5, 5, 5, 0, 5, 0x8000u},                                  // 1:5:5:5
    {true, 12, 6, 6, 6, 0, 6, 0xFF000000u},                              // 6:6:6
    {true, 16, 8, 8, 8, 0, 8, 0xFF000000u},                              // 8:8:8
    {true, 11, 5, 6, 5, 1, 5, 0},                                        // 5:5:5:1
    {true, 24, 8, 16, 8, 8, 8, 0xFFu},                                   // 8:8:8:8
};

constexpr PixelLayout layoutOf(int32_t type) {
    const int32_t order = type & (kOrderRedHigh | kOrderBlueHigh);
    const int32_t layout = type & 0xF;
    if (order == 0 || layout > 7 || !kLayouts[layout].known)
        return kLayouts[0];
    PixelLayout l = kLayouts[layout];
    if ((order & kOrderRedHigh) == 0) {
        std::swap(l.redShift, l.blueShift);
        std::swap(l.redBits, l.blueBits);
    }
    return l;
}

// Bits 4-6 of the type: 1 -> 1 byte, 2 -> 2, 3 -> 3, 4 -> 4, anything else 0.
constexpr int32_t bytesOf(int32_t type) {
    const int32_t size = (type >> 4) & 7;
    return size >= 1 && size <= 4 ? size : 0;
}

template <int Bytes> inline uint32_t readPixel(const uint8_t *p) {
    if constexpr (Bytes == 1)
        return p[0];
    if constexpr (Bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    if constexpr (Bytes == 3)
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    if constexpr (Bytes == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <int Bytes> inline void writePixel(uint8_t *p, uint32_t v) {
    if constexpr (Bytes == 1)
        p[0] = uint8_t(v);
    if constexpr (Bytes == 2) {
        const uint16_t h = uint16_t(v);
        std::memcpy(p, &h, 2);
    }
    if constexpr (Bytes == 3) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
    if constexpr (Bytes == 4)
        std::memcpy(p, &v, 4);
}

// One channel from a source value to its place in a destination value, equal to unpacking to the top of
// 8 bits and packing again: keep the top bits when narrowing, leave low zero bits when widening.
struct ChannelMove {
    uint32_t shiftRight, mask, shiftLeft;
};

constexpr ChannelMove channelMove(uint8_t srcShift, uint8_t srcBits, uint8_t dstShift, uint8_t dstBits) {
    if (srcBits >= dstBits)
        return {uint32_t(srcShift + srcBits - dstBits), (1u << dstBits) - 1, dstShift};
    return {srcShift, (1u << srcBits) - 1, uint32_t(dstShift + dstBits - srcBits)};
}

// The table-driven rule of every pair of types.
struct PixelTransform {
    ChannelMove red, green, blue;
    uint32_t ones;

    // Every channel stays where it is (the same layout, or a type turned): a mask and the constant bits.
    constexpr bool keepsPositions() const {
        return red.shiftRight == red.shiftLeft && green.shiftRight == green.shiftLeft &&
               blue.shiftRight == blue.shiftLeft;
    }
    constexpr uint32_t keptBits() const {
        return red.mask << red.shiftLeft | green.mask << green.shiftLeft | blue.mask << blue.shiftLeft;
    }

    constexpr uint32_t operator()(uint32_t v) const {
        return (((v >> red.shiftRight) & red.mask) << red.shiftLeft) |
               (((v >> green.shiftRight) & green.mask) << green.shiftLeft) |
               (((v >> blue.shiftRight) & blue.mask) << blue.shiftLeft) | ones;
    }
};

// Unpacking an unknown source leaves the channels at their starting value; the general path starts them at
// 0, so such a source gives the destination's packed black (and an unknown destination packs 0).
constexpr PixelTransform makeTransform(int32_t srcType, int32_t dstType) {
    const PixelLayout s = layoutOf(srcType);
    const PixelLayout d = layoutOf(dstType);
    if (!d.known || !s.known)
        return {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, d.known ? d.ones : 0};
    return {channelMove(s.redShift, s.redBits, d.redShift, d.redBits),
            channelMove(s.greenShift, s.greenBits, d.greenShift, d.greenBits),
            channelMove(s.blueShift, s.blueBits, d.blueShift, d.blueBits), d.ones};
}

struct MaskTransform {
    uint32_t keep, ones;
    uint32_t operator()(uint32_t v) const { return (v & keep) | ones; }
};

// The fast copies' fixed rules.
template <bool redHigh> struct From565To32 { // red lands at bits 19-23 (1093) or 3-7 (2117)
    uint32_t operator()(uint32_t v) const {
        const uint32_t hi = (v & 0xF800u) << 8;  // bits 11-15 -> 19-23
        const uint32_t mid = (v & 0x07E0u) << 5; // bits 5-10 -> 10-15
        const uint32_t lo = (v & 0x001Fu) << 3;  // bits 0-4 -> 3-7
        return redHigh ? (0xFF000000u | hi | mid | lo) : (0xFF000000u | (lo << 16) | mid | (hi >> 16));
    }
};

struct From32To565 {
    uint32_t operator()(uint32_t v) const { return ((v >> 8) & 0xF800u) | ((v >> 5) & 0x07E0u) | ((v >> 3) & 0x001Fu); }
};

// Which rule an equal-size conversion applies to every pixel.
enum class PixelRule {
    From565RedHigh,  // the fast copy 1058 -> 1093
    From565BlueHigh, // the fast copy 1058 -> 2117
    To565,           // the fast copy 1093 -> 1058
    Table,           // the transform of the two types
};

// The walk through the source for a quarter-turn code: where destination pixel (0, 0) comes from, and the
// byte steps to the next pixel of a destination row and to the next destination row.
struct SourceWalk {
    const uint8_t *start;
    ptrdiff_t pixelStep;
    ptrdiff_t rowStep;
    int32_t rowExtent;    // source pixels along a destination row
    int32_t acrossExtent; // source pixels across destination rows
};

// Every destination pixel from exactly one source pixel (the sizes agree after the turn): destination (x, y)
// is the rule applied to the source pixel at start + y * rowStep + x * pixelStep, a pixel of sourceType.
void convertUnitWalk(const SourceWalk &walk, const SurfaceBuffer &destination, int32_t sourceType,
                     int32_t destinationType, PixelRule rule);

} // namespace qor::pixel_kernels
