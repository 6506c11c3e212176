// Pixel packing and buffer conversion. The general conversion walks the source with 16.16 nearest-neighbour
// steps; the fast copies cover the per-frame cases (RGB565 to and from the 32-bit device format, any quarter
// turn) and must give exactly the general conversion's pixels.
#include "win8/surface/surface_pixel_convert.h"

#include "win8/surface/surface_pixel_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace qor {

using namespace pixel_kernels;

namespace {

// Packs and unpacks single colours and converts whole buffers or rectangles between pixel types,
// with quarter turns and scaling. A rectangle is clipped, mapped to its turned position and passed
// on as a pair of sub-buffers to the buffer conversion, which tries the fast copies first and
// falls back to the general path. Both paths describe the turned source as a start address with
// two byte steps, so the loops that follow need no case for each rotation. Nothing here takes a
// lock or allocates, so callers must keep both buffers alive and unchanged in shape during a call.
static_assert(kOrderRedHigh == kPixelOrderRedHigh && kOrderBlueHigh == kPixelOrderBlueHigh);

constexpr int32_t kKnownTypes[] = {0x421, 0x422, 0x423, 0x426, 0x435, 0x444, 0x445, 0x447,
                                   0x821, 0x822, 0x823, 0x826, 0x835, 0x844, 0x845, 0x847};

// The walk through the source for a quarter-turn code.
SourceWalk sourceWalk(const SurfaceBuffer &s, int32_t r, ptrdiff_t bpp) {
    const auto *base = static_cast<const uint8_t *>(s.data);
    const ptrdiff_t pitch = s.pitch;
    const ptrdiff_t lastRow = ptrdiff_t(s.height - 1) * pitch;
    const ptrdiff_t lastPixel = ptrdiff_t(s.width - 1) * bpp;
    switch (r) {
    // The first destination pixel is the source's bottom left. Moving right in the destination
    // goes up a source column, and moving down goes one source pixel to the right, so the extents
    // swap.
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

// The pixel sizes are template arguments, so the inner loop reads and writes a fixed number of
// bytes. The extents come from the turned source, which means that width is always compared with
// the side that runs along a destination row.
template <int SB, int DB>
void convertWalk(const SourceWalk &w, const SurfaceBuffer &d, int32_t sourceType, const PixelTransform &t) {
    const uint64_t colStep = fixedStep(w.rowExtent, d.width);
    const uint64_t rowStep = fixedStep(w.acrossExtent, d.height);
    // Steps of exactly one in both directions mean that no pixel is skipped or repeated, so the
    // unit walk can do the work.
    if (colStep == 0x10000u && rowStep == 0x10000u && d.width <= w.rowExtent && d.height <= w.acrossExtent) {
        convertUnitWalk(w, d, sourceType, d.pixelType, PixelRule::Table);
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

template <int SB>
void convertWalkTo(int db, const SourceWalk &w, const SurfaceBuffer &d, int32_t sourceType, const PixelTransform &t) {
    switch (db) {
    case 1:
        convertWalk<SB, 1>(w, d, sourceType, t);
        break;
    case 2:
        convertWalk<SB, 2>(w, d, sourceType, t);
        break;
    case 3:
        convertWalk<SB, 3>(w, d, sourceType, t);
        break;
    case 4:
        convertWalk<SB, 4>(w, d, sourceType, t);
        break;
    default:
        break;
    }
}

// The conversions test this before any step is computed, since a zero size would divide by zero in
// fixedStep.
bool usable(const SurfaceBuffer &b) { return b.data != nullptr && b.width > 0 && b.height > 0; }

// The remainder of a negative number is negative in C++, hence the added 4: -1 becomes 3.
int32_t normalRotation(int32_t r) { return ((r % 4) + 4) % 4; }

// ---- fast copies ----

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

int32_t pixelBytesPerPixel(int32_t type) { return bytesOf(type); }

uint32_t pixelPack(int32_t type, uint32_t r, uint32_t g, uint32_t b) {
    const PixelLayout l = layoutOf(type);
    if (!l.known)
        return 0;
    // Only the low eight bits of each channel count, and a field keeps the highest of them: 203 in
    // a five-bit field is 203 >> 3 = 25. The layout's ones are set in every packed value.
    r &= 0xFF;
    g &= 0xFF;
    b &= 0xFF;
    return (r >> (8 - l.redBits)) << l.redShift | (g >> (8 - l.greenBits)) << l.greenShift |
           (b >> (8 - l.blueBits)) << l.blueShift | l.ones;
}

// The reverse of pixelPack up to the dropped low bits, which come back as zeros: 25 in a five-bit
// field gives 200, and the largest value 31 gives 248, not 255. For an unknown type the outputs
// are left unwritten.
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

// Maps a rectangle of a w by h source to its place in the turned image, in step with sourceWalk.
// In a 10 by 4 source, the rectangle at (2, 1) of size 3 by 2 turned once lands at (4 - 1 - 2, 2)
// = (1, 2) with size 2 by 3.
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

// The destination's size decides the scaling, each axis on its own. Unusable buffers or types
// without a pixel size leave the destination untouched.
void pixelConvertGeneral(const SurfaceBuffer &s, const SurfaceBuffer &d, int32_t r) {
    r = normalRotation(r);
    const int32_t sb = pixelBytesPerPixel(s.pixelType);
    const int32_t db = pixelBytesPerPixel(d.pixelType);
    if (!usable(s) || !usable(d) || sb == 0 || db == 0)
        return;
    if (s.pixelType == d.pixelType && r == 0 && s.width == d.width && s.height == d.height) {
        const size_t rowBytes = size_t(s.width) * size_t(sb);
        // One copy is possible only when neither buffer has padding after its rows. Otherwise the
        // rows are copied singly, and the destination's padding keeps its bytes.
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
        convertWalkTo<1>(db, w, d, s.pixelType, t);
        break;
    case 2:
        convertWalkTo<2>(db, w, d, s.pixelType, t);
        break;
    case 3:
        convertWalkTo<3>(db, w, d, s.pixelType, t);
        break;
    case 4:
        convertWalkTo<4>(db, w, d, s.pixelType, t);
        break;
    default:
        break;
    }
}

// Returns false before writing anything, so the caller can still run the general conversion. The
// rotation is not normalised here: -1 is refused and then handled as 3 by pixelConvertGeneral.
bool pixelConvertFast(const SurfaceBuffer &s, const SurfaceBuffer &d, int32_t r) {
    if (r < 0 || r > 3 || !usable(s) || !usable(d))
        return false;
    const bool turned = (r & 1) != 0;
    // Sizes must match exactly after the turn, because the unit walk does not scale.
    if (d.width != (turned ? s.height : s.width) || d.height != (turned ? s.width : s.height))
        return false;
    for (const FastCopyRow &row : kFastCopies) {
        if (row.source != s.pixelType || row.destination != d.pixelType)
            continue;
        const PixelRule rule = row.source == 0x422 && row.destination == 0x445 ? PixelRule::From565RedHigh
                               : row.source == 0x422                           ? PixelRule::From565BlueHigh
                                                                               : PixelRule::To565;
        convertUnitWalk(sourceWalk(s, r, bytesOf(row.source)), d, row.source, row.destination, rule);
        return true;
    }
    return false;
}

void pixelConvertBuffer(const SurfaceBuffer &s, const SurfaceBuffer &d, int32_t r) {
    if (!pixelConvertFast(s, d, r))
        pixelConvertGeneral(s, d, r);
}

// The rectangle is given in source pixels, and x = -1 selects the whole surface whatever the other
// values are.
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
    // With x = -5 and width 10 the columns 0 to 4 remain, as x1 is 5 and excluded.
    const int64_t x1 = std::min<int64_t>(int64_t(x) + width, s.width);
    const int64_t y1 = std::min<int64_t>(int64_t(y) + height, s.height);
    if (x0 >= x1 || y0 >= y1)
        return;
    const PixelRect sr{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    const PixelRect dr = pixelRotateRect(r, s.width, s.height, sr.x, sr.y, sr.width, sr.height);
    // A turned rectangle that does not fit the destination is dropped whole, not clipped.
    if (dr.x < 0 || dr.y < 0 || int64_t(dr.x) + dr.width > d.width || int64_t(dr.y) + dr.height > d.height)
        return;
    const int32_t sb = pixelBytesPerPixel(s.pixelType);
    const int32_t db = pixelBytesPerPixel(d.pixelType);
    // The sub-buffers keep the full pitches, so stepping a row still crosses the whole parent row.
    // Their sizes agree after the turn, so the rectangle is never scaled.
    SurfaceBuffer subS{sr.width, sr.height, s.pitch, s.pixelType,
                       static_cast<uint8_t *>(s.data) + ptrdiff_t(sr.y) * s.pitch + ptrdiff_t(sr.x) * sb};
    SurfaceBuffer subD{dr.width, dr.height, d.pitch, d.pixelType,
                       static_cast<uint8_t *>(d.data) + ptrdiff_t(dr.y) * d.pitch + ptrdiff_t(dr.x) * db};
    pixelConvertBuffer(subS, subD, r);
}

} // namespace qor
