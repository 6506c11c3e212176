// Pixel packing and buffer conversion. The general conversion walks the source with 16.16 nearest-neighbour
// steps; the fast copies cover the per-frame cases (RGB565 to and from the 32-bit device format, any quarter
// turn) and must give exactly the general conversion's pixels.
#include "win8/surface/surface_pixel_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace qor {

namespace {

constexpr int32_t kOrderMask = kPixelOrderRedHigh | kPixelOrderBlueHigh;

// Position and width of each channel inside a pixel value, and the bits that are always one.
struct PixelLayout {
    bool known;
    uint8_t redShift, redBits, greenShift, greenBits, blueShift, blueBits;
    uint32_t ones;
};

// Layouts 1-7 for red in the high bits; the other order exchanges red and blue.
constexpr PixelLayout kLayouts[8] = {
    {false, 0, 0, 0, 0, 0, 0, 0},           {true, 8, 4, 4, 4, 0, 4, 0}, // 4:4:4
    {true, 11, 5, 5, 6, 0, 5, 0},                                        // 5:6:5
    {true, 10, 5, 5, 5, 0, 5, 0x8000u},                                  // 1:5:5:5
    {true, 12, 6, 6, 6, 0, 6, 0xFF000000u},                              // 6:6:6
    {true, 16, 8, 8, 8, 0, 8, 0xFF000000u},                              // 8:8:8
    {true, 11, 5, 6, 5, 1, 5, 0},                                        // 5:5:5:1
    {true, 24, 8, 16, 8, 8, 8, 0xFFu},                                   // 8:8:8:8
};

PixelLayout layoutOf(int32_t type) {
    const int32_t order = type & kOrderMask;
    const int32_t layout = type & 0xF;
    if (order == 0 || layout > 7 || !kLayouts[layout].known)
        return kLayouts[0];
    PixelLayout l = kLayouts[layout];
    if ((order & kPixelOrderRedHigh) == 0) {
        std::swap(l.redShift, l.blueShift);
        std::swap(l.redBits, l.blueBits);
    }
    return l;
}

constexpr int32_t kKnownTypes[] = {0x421, 0x422, 0x423, 0x426, 0x435, 0x444, 0x445, 0x447,
                                   0x821, 0x822, 0x823, 0x826, 0x835, 0x844, 0x845, 0x847};

// One channel from a source value to its place in a destination value, equal to unpacking to the top of
// 8 bits and packing again: keep the top bits when narrowing, leave low zero bits when widening.
struct ChannelMove {
    uint32_t shiftRight, mask, shiftLeft;
};

ChannelMove channelMove(uint8_t srcShift, uint8_t srcBits, uint8_t dstShift, uint8_t dstBits) {
    if (srcBits >= dstBits)
        return {uint32_t(srcShift + srcBits - dstBits), (1u << dstBits) - 1, dstShift};
    return {srcShift, (1u << srcBits) - 1, uint32_t(dstShift + dstBits - srcBits)};
}

struct PixelTransform {
    ChannelMove red, green, blue;
    uint32_t ones;

    // Every channel stays where it is (the same layout, or a type turned): a mask and the constant bits.
    bool keepsPositions() const {
        return red.shiftRight == red.shiftLeft && green.shiftRight == green.shiftLeft &&
               blue.shiftRight == blue.shiftLeft;
    }

    uint32_t operator()(uint32_t v) const {
        return (((v >> red.shiftRight) & red.mask) << red.shiftLeft) |
               (((v >> green.shiftRight) & green.mask) << green.shiftLeft) |
               (((v >> blue.shiftRight) & blue.mask) << blue.shiftLeft) | ones;
    }
};

struct MaskTransform {
    uint32_t keep, ones;
    uint32_t operator()(uint32_t v) const { return (v & keep) | ones; }
};

// Unpacking an unknown source leaves the channels at their starting value; the general path starts them at
// 0, so such a source gives the destination's packed black (and an unknown destination packs 0).
PixelTransform makeTransform(int32_t srcType, int32_t dstType) {
    const PixelLayout s = layoutOf(srcType);
    const PixelLayout d = layoutOf(dstType);
    if (!d.known || !s.known)
        return {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, pixelPack(dstType, 0, 0, 0)};
    return {channelMove(s.redShift, s.redBits, d.redShift, d.redBits),
            channelMove(s.greenShift, s.greenBits, d.greenShift, d.greenBits),
            channelMove(s.blueShift, s.blueBits, d.blueShift, d.blueBits), d.ones};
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

// The walk through the source for a quarter-turn code: where a destination row starts, and the byte steps
// to the next pixel of a destination row and to the next destination row.
struct SourceWalk {
    const uint8_t *start;
    ptrdiff_t pixelStep;
    ptrdiff_t rowStep;
    int32_t rowExtent;    // source pixels along a destination row
    int32_t acrossExtent; // source pixels across destination rows
};

SourceWalk sourceWalk(const SurfaceBuffer &s, int32_t r, ptrdiff_t bpp) {
    const auto *base = static_cast<const uint8_t *>(s.data);
    const ptrdiff_t pitch = s.pitch;
    const ptrdiff_t lastRow = ptrdiff_t(s.height - 1) * pitch;
    const ptrdiff_t lastPixel = ptrdiff_t(s.width - 1) * bpp;
    switch (r) {
    case 1:
        return {base + lastRow, -pitch, bpp, s.height, s.width};
    case 2:
        return {base + lastRow + lastPixel, -bpp, -pitch, s.width, s.height};
    case 3:
        return {base + lastPixel, pitch, -bpp, s.height, s.width};
    default:
        return {base, bpp, pitch, s.width, s.height};
    }
}

// 16.16 step covering `extent` source pixels in `count` destination pixels, the extent taken as 16 bits.
uint64_t fixedStep(int32_t extent, int32_t count) {
    const uint64_t e = uint64_t(uint32_t(extent) & 0xFFFFu) << 16;
    return (e + uint64_t(count) - 1) / uint64_t(count);
}

// One destination row of n pixels from a source walked with a fixed byte step: the remainder first, then 16
// pixels a round. A round of constant length with constant steps is what lets the compiler vectorise it.
template <int SB, int DB, ptrdiff_t Dir, typename Px>
inline void contiguousRow(const uint8_t *src, uint8_t *dst, int32_t n, const Px &px) {
    int32_t rem = n & 15;
    for (; rem > 0; --rem, src += Dir * SB, dst += DB)
        writePixel<DB>(dst, px(readPixel<SB>(src)));
    for (int32_t k = n >> 4; k > 0; --k, src += 16 * Dir * SB, dst += 16 * DB)
        for (int q = 0; q < 16; ++q)
            writePixel<DB>(dst + q * DB, px(readPixel<SB>(src + q * Dir * SB)));
}

template <int SB, int DB, typename Px>
inline void unitRow(const uint8_t *src, ptrdiff_t step, uint8_t *dst, int32_t n, const Px &px) {
    if (step == SB) {
        contiguousRow<SB, DB, 1>(src, dst, n, px);
    } else if (step == -SB) {
        contiguousRow<SB, DB, -1>(src, dst, n, px);
    } else {
        int32_t rem = n & 15;
        for (; rem > 0; --rem, src += step, dst += DB)
            writePixel<DB>(dst, px(readPixel<SB>(src)));
        for (int32_t k = n >> 4; k > 0; --k, src += 16 * step, dst += 16 * DB)
            for (int q = 0; q < 16; ++q)
                writePixel<DB>(dst + q * DB, px(readPixel<SB>(src + q * step)));
    }
}

// Equal sizes: every source pixel once. Quarter turns read source columns, so they go in square tiles that
// keep those reads in cache.
template <int SB, int DB, typename Px> void unitWalk(const SourceWalk &w, const SurfaceBuffer &d, const Px &px) {
    auto *dstBase = static_cast<uint8_t *>(d.data);
    const bool columns = w.pixelStep != SB && w.pixelStep != -SB;
    const int32_t tile = columns ? 64 : d.width;
    for (int32_t j0 = 0; j0 < d.height; j0 += (columns ? tile : d.height)) {
        const int32_t j1 = columns ? std::min(d.height, j0 + tile) : d.height;
        for (int32_t i0 = 0; i0 < d.width; i0 += tile) {
            const int32_t n = std::min(d.width - i0, tile);
            for (int32_t j = j0; j < j1; ++j)
                unitRow<SB, DB>(w.start + ptrdiff_t(j) * w.rowStep + ptrdiff_t(i0) * w.pixelStep, w.pixelStep,
                                dstBase + ptrdiff_t(j) * d.pitch + ptrdiff_t(i0) * DB, n, px);
        }
    }
}

template <int SB, int DB> void convertWalk(const SourceWalk &w, const SurfaceBuffer &d, const PixelTransform &t) {
    const uint64_t colStep = fixedStep(w.rowExtent, d.width);
    const uint64_t rowStep = fixedStep(w.acrossExtent, d.height);
    if (colStep == 0x10000u && rowStep == 0x10000u && d.width <= w.rowExtent && d.height <= w.acrossExtent) {
        if (t.keepsPositions())
            unitWalk<SB, DB>(w, d,
                             MaskTransform{t.red.mask << t.red.shiftLeft | t.green.mask << t.green.shiftLeft |
                                               t.blue.mask << t.blue.shiftLeft,
                                           t.ones});
        else
            unitWalk<SB, DB>(w, d, t);
        return;
    }
    auto *dstRow = static_cast<uint8_t *>(d.data);
    // An enlargement by a large factor would step the last index onto the extent itself; it is held on the
    // last source pixel instead.
    const uint64_t lastCol = uint64_t(w.rowExtent - 1);
    const uint64_t lastRow = uint64_t(w.acrossExtent - 1);
    for (int32_t j = 0; j < d.height; ++j) {
        const uint64_t ri = std::min((uint64_t(j) * rowStep) >> 16, lastRow);
        const uint8_t *src = w.start + ptrdiff_t(ri) * w.rowStep;
        uint8_t *dst = dstRow;
        for (int32_t i = 0; i < d.width; ++i, dst += DB) {
            const uint64_t ci = std::min((uint64_t(i) * colStep) >> 16, lastCol);
            writePixel<DB>(dst, t(readPixel<SB>(src + ptrdiff_t(ci) * w.pixelStep)));
        }
        dstRow += d.pitch;
    }
}

template <int SB> void convertWalkTo(int db, const SourceWalk &w, const SurfaceBuffer &d, const PixelTransform &t) {
    switch (db) {
    case 1:
        convertWalk<SB, 1>(w, d, t);
        break;
    case 2:
        convertWalk<SB, 2>(w, d, t);
        break;
    case 3:
        convertWalk<SB, 3>(w, d, t);
        break;
    case 4:
        convertWalk<SB, 4>(w, d, t);
        break;
    default:
        break;
    }
}

bool usable(const SurfaceBuffer &b) { return b.data != nullptr && b.width > 0 && b.height > 0; }

int32_t normalRotation(int32_t r) { return ((r % 4) + 4) % 4; }

// ---- fast copies ----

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

// The fast copies use the equal-size walk with a fixed pixel rule instead of the table-driven one.
template <int SB, int DB, typename Px> void fastCopy(const SurfaceBuffer &s, const SurfaceBuffer &d, int32_t r, Px px) {
    unitWalk<SB, DB>(sourceWalk(s, r, SB), d, px);
}

struct FastCopyRow {
    int32_t source;
    int32_t destination;
};

// Each pair applies to every quarter turn; the family is tried in this order.
constexpr FastCopyRow kFastCopies[] = {{0x422, 0x445}, {0x422, 0x845}, {0x445, 0x422}};

} // namespace

bool pixelTypeIsKnown(int32_t type) {
    return std::find(std::begin(kKnownTypes), std::end(kKnownTypes), type) != std::end(kKnownTypes);
}

int32_t pixelBytesPerPixel(int32_t type) {
    const int32_t size = (type >> 4) & 7;
    return size >= 1 && size <= 4 ? size : 0;
}

uint32_t pixelPack(int32_t type, uint32_t r, uint32_t g, uint32_t b) {
    const PixelLayout l = layoutOf(type);
    if (!l.known)
        return 0;
    r &= 0xFF;
    g &= 0xFF;
    b &= 0xFF;
    return (r >> (8 - l.redBits)) << l.redShift | (g >> (8 - l.greenBits)) << l.greenShift |
           (b >> (8 - l.blueBits)) << l.blueShift | l.ones;
}

void pixelUnpack(int32_t type, uint32_t value, uint8_t *r, uint8_t *g, uint8_t *b) {
    const PixelLayout l = layoutOf(type);
    if (!l.known)
        return;
    auto field = [value](uint8_t shift, uint8_t bits) {
        return uint8_t(((value >> shift) & ((1u << bits) - 1)) << (8 - bits));
    };
    *r = field(l.redShift, l.redBits);
    *g = field(l.greenShift, l.greenBits);
    *b = field(l.blueShift, l.blueBits);
}

PixelRect pixelRotateRect(int32_t r, int32_t w, int32_t h, int32_t x, int32_t y, int32_t width, int32_t height) {
    switch (normalRotation(r)) {
    case 1:
        return {h - y - height, x, height, width};
    case 2:
        return {w - x - width, h - y - height, width, height};
    case 3:
        return {y, w - x - width, height, width};
    default:
        return {x, y, width, height};
    }
}

void pixelConvertGeneral(const SurfaceBuffer &s, const SurfaceBuffer &d, int32_t r) {
    r = normalRotation(r);
    const int32_t sb = pixelBytesPerPixel(s.pixelType);
    const int32_t db = pixelBytesPerPixel(d.pixelType);
    if (!usable(s) || !usable(d) || sb == 0 || db == 0)
        return;
    if (s.pixelType == d.pixelType && r == 0 && s.width == d.width && s.height == d.height) {
        const size_t rowBytes = size_t(s.width) * size_t(sb);
        if (s.pitch == d.pitch && size_t(s.pitch) == rowBytes) {
            std::memcpy(d.data, s.data, rowBytes * size_t(s.height));
            return;
        }
        for (int32_t j = 0; j < s.height; ++j)
            std::memcpy(static_cast<uint8_t *>(d.data) + ptrdiff_t(j) * d.pitch,
                        static_cast<const uint8_t *>(s.data) + ptrdiff_t(j) * s.pitch, rowBytes);
        return;
    }
    const PixelTransform t = makeTransform(s.pixelType, d.pixelType);
    const SourceWalk w = sourceWalk(s, r, sb);
    switch (sb) {
    case 1:
        convertWalkTo<1>(db, w, d, t);
        break;
    case 2:
        convertWalkTo<2>(db, w, d, t);
        break;
    case 3:
        convertWalkTo<3>(db, w, d, t);
        break;
    case 4:
        convertWalkTo<4>(db, w, d, t);
        break;
    default:
        break;
    }
}

bool pixelConvertFast(const SurfaceBuffer &s, const SurfaceBuffer &d, int32_t r) {
    if (r < 0 || r > 3 || !usable(s) || !usable(d))
        return false;
    const bool turned = (r & 1) != 0;
    if (d.width != (turned ? s.height : s.width) || d.height != (turned ? s.width : s.height))
        return false;
    for (const FastCopyRow &row : kFastCopies) {
        if (row.source != s.pixelType || row.destination != d.pixelType)
            continue;
        if (row.source == 0x422 && row.destination == 0x445)
            fastCopy<2, 4>(s, d, r, From565To32<true>{});
        else if (row.source == 0x422)
            fastCopy<2, 4>(s, d, r, From565To32<false>{});
        else
            fastCopy<4, 2>(s, d, r, From32To565{});
        return true;
    }
    return false;
}

void pixelConvertBuffer(const SurfaceBuffer &s, const SurfaceBuffer &d, int32_t r) {
    if (!pixelConvertFast(s, d, r))
        pixelConvertGeneral(s, d, r);
}

void pixelConvertRect(const SurfaceBuffer &s, const SurfaceBuffer &d, int32_t r, int32_t x, int32_t y, int32_t width,
                      int32_t height) {
    if (x == -1) {
        pixelConvertBuffer(s, d, r);
        return;
    }
    if (width <= 0 || height <= 0 || !usable(s) || !usable(d))
        return;
    r = normalRotation(r);
    // Clip to the source in 64 bits (x + width may not fit 32).
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + width, s.width);
    const int64_t y1 = std::min<int64_t>(int64_t(y) + height, s.height);
    if (x0 >= x1 || y0 >= y1)
        return;
    const PixelRect sr{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    const PixelRect dr = pixelRotateRect(r, s.width, s.height, sr.x, sr.y, sr.width, sr.height);
    if (dr.x < 0 || dr.y < 0 || int64_t(dr.x) + dr.width > d.width || int64_t(dr.y) + dr.height > d.height)
        return;
    const int32_t sb = pixelBytesPerPixel(s.pixelType);
    const int32_t db = pixelBytesPerPixel(d.pixelType);
    SurfaceBuffer subS{sr.width, sr.height, s.pitch, s.pixelType,
                       static_cast<uint8_t *>(s.data) + ptrdiff_t(sr.y) * s.pitch + ptrdiff_t(sr.x) * sb};
    SurfaceBuffer subD{dr.width, dr.height, d.pitch, d.pixelType,
                       static_cast<uint8_t *>(d.data) + ptrdiff_t(dr.y) * d.pitch + ptrdiff_t(dr.x) * db};
    pixelConvertBuffer(subS, subD, r);
}

} // namespace qor
