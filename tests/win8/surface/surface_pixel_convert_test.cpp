/*
 * Checks packing, unpacking, conversion, scaling and quarter turns of pixels against a slow
 * reference that handles one pixel at a time. A test fills a source Image, runs the code under
 * test into a second Image, and compares each pixel with what rotatedSource says about its place
 * and refConvert about its colour. Images start out filled with 0xA5, so a write into row padding
 * or past the last row shows up as a changed byte. The instruction set is a choice that outlives a
 * single test, so the tests that switch it save the current one first and put it back.
 */
#include "win8/surface/surface_pixel_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>
#include <vector>

using namespace qor;

namespace {

// The bit layout of each code written out from the type table, independently of the code under test:
// position and width of red, green and blue, the constant one bits, bytes per pixel.
struct RefType {
    // Written in decimal here, while some tests use hex: 1058 is 0x422 and 1093 is 0x445.
    int32_t code;
    int rPos, rBits, gPos, gBits, bPos, bBits;
    // ORed into every packed value and ignored when unpacking, so these bits never carry colour.
    uint32_t ones;
    int bytes;
};

// The last eight rows repeat the first eight with the code 1024 higher and red and blue changing
// places; green, the constant bits and the size stay the same. In 1062 and 2086 bit 0 belongs to
// no channel and stays zero.
constexpr RefType kRef[] = {
    {1057, 8, 4, 4, 4, 0, 4, 0, 2},
    {1058, 11, 5, 5, 6, 0, 5, 0, 2},
    {1059, 10, 5, 5, 5, 0, 5, 0x8000, 2},
    {1062, 11, 5, 6, 5, 1, 5, 0, 2},
    {1077, 16, 8, 8, 8, 0, 8, 0, 3},
    {1092, 12, 6, 6, 6, 0, 6, 0xFF000000u, 4},
    {1093, 16, 8, 8, 8, 0, 8, 0xFF000000u, 4},
    {1095, 24, 8, 16, 8, 8, 8, 0xFF, 4},
    {2081, 0, 4, 4, 4, 8, 4, 0, 2},
    {2082, 0, 5, 5, 6, 11, 5, 0, 2},
    {2083, 0, 5, 5, 5, 10, 5, 0x8000, 2},
    {2086, 1, 5, 6, 5, 11, 5, 0, 2},
    {2101, 0, 8, 8, 8, 16, 8, 0, 3},
    {2116, 0, 6, 6, 6, 12, 6, 0xFF000000u, 4},
    {2117, 0, 8, 8, 8, 16, 8, 0xFF000000u, 4},
    {2119, 8, 8, 16, 8, 24, 8, 0xFF, 4},
};

// An unknown code marks the test as failed but does not stop it, so the first row is returned to
// give the caller a valid reference.
const RefType &ref(int32_t code) {
    for (const RefType &t : kRef)
        if (t.code == code)
            return t;
    ADD_FAILURE() << "no reference for " << code;
    return kRef[0];
}

// Each 8-bit channel keeps only its top bits, without rounding. For 1058 the colour (8, 4, 248)
// becomes 1 << 11 | 1 << 5 | 31 = 0x083F. Channels must lie in 0 to 255, or they would spill into
// their neighbours.
uint32_t refPack(const RefType &t, int r, int g, int b) {
    uint32_t v = t.ones | uint32_t(r >> (8 - t.rBits)) << t.rPos | uint32_t(g >> (8 - t.gBits)) << t.gPos |
                 uint32_t(b >> (8 - t.bBits)) << t.bPos;
    return t.bytes == 3 ? (v & 0xFFFFFF) : t.bytes == 2 ? (v & 0xFFFF) : v;
}

// The bits a narrow channel lacks come back as zeros rather than as copies of its high bits: a
// full 5-bit channel gives 248 and a full 6-bit one 252, not 255.
void refUnpack(const RefType &t, uint32_t v, int *r, int *g, int *b) {
    *r = int((v >> t.rPos) & ((1u << t.rBits) - 1)) << (8 - t.rBits);
    *g = int((v >> t.gPos) & ((1u << t.gBits) - 1)) << (8 - t.gBits);
    *b = int((v >> t.bPos) & ((1u << t.bBits) - 1)) << (8 - t.bBits);
}

// Builds the value from single bytes, lowest first, so 3-byte pixels and odd offsets need no
// special case. Bytes beyond the pixel's size read as zero.
uint32_t readAt(const std::vector<uint8_t> &buf, size_t off, int bytes) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k)
        v |= uint32_t(buf[off + k]) << (8 * k);
    return v;
}

// The inverse of readAt: 0x123456 in three bytes is stored as 56 34 12, and higher bits of v are
// dropped.
void writeAt(std::vector<uint8_t> &buf, size_t off, int bytes, uint32_t v) {
    for (int k = 0; k < bytes; ++k)
        buf[off + k] = uint8_t(v >> (8 * k));
}

// An image in its own storage with guard bytes after the last row.
struct Image {
    // The order of these members matters: the constructor computes pitch before it sizes mem from
    // it, and C++ initialises in order of declaration.
    int32_t w, h, pitch, type, bytes;
    std::vector<uint8_t> mem;
    static constexpr size_t kGuard = 64;
    // pad is in bytes, not pixels, so a pitch need not be a multiple of the pixel size. A 5-pixel
    // row of type 1077 with pad 3 has a pitch of 18.
    Image(int32_t w_, int32_t h_, int32_t type_, int32_t pad = 0)
        : w(w_), h(h_), pitch(w_ * ref(type_).bytes + pad), type(type_), bytes(ref(type_).bytes),
          mem(size_t(pitch) * size_t(h) + kGuard, 0xA5) {}
    // The view points into mem, so it is valid only while this Image lives and mem is not resized.
    SurfaceBuffer buffer() { return {w, h, pitch, type, mem.data()}; }
    uint32_t at(int x, int y) const { return readAt(mem, size_t(y) * pitch + size_t(x) * bytes, bytes); }
    void set(int x, int y, uint32_t v) { writeAt(mem, size_t(y) * pitch + size_t(x) * bytes, bytes, v); }
    // Looks only behind the last row. A write into the padding between rows has to be checked
    // separately.
    bool guardIntact() const {
        for (size_t k = size_t(pitch) * h; k < mem.size(); ++k)
            if (mem[k] != 0xA5)
                return false;
        return true;
    }
};

// The source pixel that destination (x, y) shows after r quarter turns of a W x H source.
std::pair<int, int> rotatedSource(int r, int W, int H, int x, int y) {
    // For a 5 x 3 source and r = 1 the destination is 3 x 5, and its (0, 0) shows source (0, 2),
    // the bottom left corner: the turns run clockwise. W and H are the source's sides, x and y the
    // destination's coordinates.
    switch (r) {
    case 1:
        return {y, H - 1 - x};
    case 2:
        return {W - 1 - x, H - 1 - y};
    case 3:
        return {W - 1 - y, x};
    default:
        return {x, y};
    }
}

// Goes through 8-bit channels, so 1058's 0xF800 becomes (248, 0, 0) and then 0xFFF80000 in 1093.
// The constant bits come from the destination type; even between equal types, bits outside the
// channels are not carried over.
uint32_t refConvert(int32_t from, int32_t to, uint32_t v) {
    int r, g, b;
    refUnpack(ref(from), v, &r, &g, &b);
    return refPack(ref(to), r, g, b);
}

} // namespace

TEST(PixelPack, KnownValues) {
    // For 1092, white is 63 in three 6-bit fields, 0x3FFFF, plus the constant top byte. Type 1077
    // returns a top byte of 0xFF although its pixels have three bytes. The codes 0x022 and 0x42F
    // give 0, and a red of 0x1FF comes out as 0xFF without touching the bits above it.
    struct Case {
        int32_t type;
        uint32_t r, g, b, expected;
    } cases[] = {
        {1058, 255, 255, 255, 0xFFFF},
        {1093, 1, 2, 3, 0xFF010203},
        {2117, 1, 2, 3, 0xFF030201},
        {1059, 0, 0, 0, 0x8000},
        {1095, 0, 0, 0, 0xFF},
        {1062, 255, 255, 255, 0xFFFE},
        {1092, 255, 255, 255, 0xFF03FFFF},
        {1077, 0x12, 0x34, 0x56, 0xFF123456},
        {0x022, 255, 255, 255, 0},
        {0x42F, 255, 255, 255, 0},
        {1093, 0x1FF, 0, 0, 0xFFFF0000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pixelPack(c.type, c.r, c.g, c.b), c.expected) << c.type << " " << c.r << "," << c.g << "," << c.b;
}

TEST(PixelPack, EveryTypeOnAGridMatchesTheLayout) {
    for (const RefType &t : kRef) {
        EXPECT_TRUE(pixelTypeIsKnown(t.code));
        EXPECT_EQ(pixelBytesPerPixel(t.code), t.bytes);
        // 15 divides 255, so the 18 steps include both ends of the range.
        for (int r = 0; r < 256; r += 15)
            for (int g = 0; g < 256; g += 15)
                for (int b = 0; b < 256; b += 15) {
                    // pixelPack may set bits above a 3-byte pixel, which refPack does not, so they
                    // are masked off. Four bytes are a case of their own because shifting a 32-bit
                    // one by 32 is undefined.
                    uint32_t mask = t.bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * t.bytes)) - 1;
                    ASSERT_EQ(pixelPack(t.code, r, g, b) & mask, refPack(t, r, g, b)) << t.code;
                }
    }
    EXPECT_FALSE(pixelTypeIsKnown(0x999));
    EXPECT_FALSE(pixelTypeIsKnown(0x425));
    EXPECT_EQ(pixelBytesPerPixel(0x415), 1);
    EXPECT_EQ(pixelBytesPerPixel(0x455), 0);
}

TEST(PixelUnpack, EveryTypeOverEverySixteenBitValue) {
    uint8_t r = 0, g = 0, b = 0;
    pixelUnpack(1058, 0xFFFF, &r, &g, &b);
    EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(248, 252, 248));
    for (const RefType &t : kRef)
        for (uint32_t v = 0; v < 0x10000; v += (t.bytes == 2 ? 1 : 7)) {
            // Multiplying by 0x10001 repeats v in both halves, and the XOR sets bits throughout: v
            // = 7 gives 0x5A5D5A5D. Bits outside the channels are thus often set, and pixelUnpack
            // has to ignore them.
            const uint32_t value = t.bytes == 2 ? v : (v * 0x10001u) ^ 0x5A5A5A5Au;
            int er, eg, eb;
            refUnpack(t, value, &er, &eg, &eb);
            pixelUnpack(t.code, value, &r, &g, &b);
            ASSERT_EQ(std::make_tuple(int(r), int(g), int(b)), std::make_tuple(er, eg, eb)) << t.code << " " << value;
        }
    // Three different non-zero values, so that clearing or swapping the outputs would be noticed.
    r = 1, g = 2, b = 3;
    pixelUnpack(0x045, 0xFFFFFFFF, &r, &g, &b); // neither order bit: outputs untouched
    EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(1, 2, 3));
}

// Every pair of types over reference colours, through a 1x1 conversion.
TEST(PixelConvert, EveryPairOfTypesOnReferenceColours) {
    const int colours[][3] = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},    {0, 255, 0},
                              {0, 0, 255}, {128, 128, 128}, {127, 64, 200}, {8, 4, 248}};
    for (const RefType &from : kRef)
        for (const RefType &to : kRef)
            for (const auto &c : colours) {
                Image s(1, 1, from.code), d(1, 1, to.code);
                // The expected result starts from v, not from the colour, because packing has
                // already dropped bits. (127, 64, 200) in 1057 is 0x74C, which converts to
                // 0xFF7040C0 in 1093.
                const uint32_t v = refPack(from, c[0], c[1], c[2]);
                s.set(0, 0, v);
                pixelConvertBuffer(s.buffer(), d.buffer(), 0);
                ASSERT_EQ(d.at(0, 0), refConvert(from.code, to.code, v)) << from.code << "->" << to.code;
                ASSERT_TRUE(d.guardIntact());
            }
}

// The twelve fast copies give the general conversion's pixels, for awkward widths and padded pitches.
TEST(PixelConvert, FastCopiesEqualTheGeneralPath) {
    const int32_t pairs[][2] = {{1058, 1093}, {1058, 2117}, {1093, 1058}};
    std::mt19937 rng(7);
    for (const auto &p : pairs)
        for (int r = 0; r < 4; ++r)
            for (int w : {1, 15, 16, 17, 33})
                for (int h : {1, 3, 17})
                    for (int pad : {0, 6}) {
                        Image s(w, h, p[0], pad);
                        // Random bytes fill the row padding too, so a copy that took padding for
                        // pixels would give wrong colours.
                        for (auto &byte : s.mem)
                            byte = uint8_t(rng());
                        // An odd number of quarter turns swaps the sides.
                        const int dw = r & 1 ? h : w, dh = r & 1 ? w : h;
                        Image fast(dw, dh, p[1], pad * 2), general(dw, dh, p[1], pad * 2);
                        ASSERT_TRUE(pixelConvertFast(s.buffer(), fast.buffer(), r));
                        pixelConvertGeneral(s.buffer(), general.buffer(), r);
                        // Compares the whole storage, so the two paths must also agree on padding
                        // and guard bytes.
                        ASSERT_EQ(fast.mem, general.mem) << p[0] << "->" << p[1] << " r" << r << " " << w << "x" << h;
                        for (int y = 0; y < dh; ++y)
                            for (int x = 0; x < dw; ++x) {
                                auto [sx, sy] = rotatedSource(r, w, h, x, y);
                                // Agreement between the two paths is not enough, since both could
                                // be wrong in the same way; this checks them against the
                                // reference.
                                ASSERT_EQ(fast.at(x, y), refConvert(p[0], p[1], s.at(sx, sy)));
                            }
                    }
}

TEST(PixelConvert, FastCopyRefusesOtherTypesSizesAndTurns) {
    // Each refusal below has one thing wrong: swapped sides without a turn, unswapped sides with a
    // quarter turn, a pair without a fast copy, and a turn outside 0 to 3. The half turn at the
    // end succeeds because it keeps the sides.
    Image s(4, 2, 1058), d(4, 2, 1093), turned(2, 4, 1093), other(4, 2, 1095);
    EXPECT_FALSE(pixelConvertFast(s.buffer(), turned.buffer(), 0));
    EXPECT_FALSE(pixelConvertFast(s.buffer(), d.buffer(), 1));
    EXPECT_FALSE(pixelConvertFast(s.buffer(), other.buffer(), 0));
    EXPECT_FALSE(pixelConvertFast(s.buffer(), d.buffer(), 4));
    EXPECT_TRUE(pixelConvertFast(s.buffer(), d.buffer(), 2));
}

// A small non-square picture with a distinct value per pixel lands where each quarter turn puts it, through
// the general path (same type, 24-bit) and with odd padded pitches.
TEST(PixelConvert, EveryRotationPlacesAKnownPattern) {
    for (int32_t type : {1093, 1077, 1057}) {
        Image s(5, 3, type, 3);
        // The steps survive even the 4-bit channels of 1057: x * 40 gives the red levels 0, 2, 5,
        // 7 and 10, and y * 80 the green levels 0, 5 and 10. A misplaced pixel is therefore always
        // a wrong value.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                s.set(x, y, refPack(ref(type), x * 40, y * 80, 16 * (x + y)));
        for (int r = 0; r < 4; ++r) {
            const int dw = r & 1 ? 3 : 5, dh = r & 1 ? 5 : 3;
            // One byte of padding makes successive rows of 4-byte pixels start at offsets that are
            // not multiples of four.
            Image d(dw, dh, type, 1);
            pixelConvertBuffer(s.buffer(), d.buffer(), r);
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x) {
                    auto [sx, sy] = rotatedSource(r, 5, 3, x, y);
                    ASSERT_EQ(d.at(x, y), refConvert(type, type, s.at(sx, sy))) << type << " r" << r;
                }
            EXPECT_TRUE(d.guardIntact());
            for (int y = 0; y < dh; ++y) // padding bytes between rows untouched
                EXPECT_EQ(d.mem[size_t(y) * d.pitch + size_t(dw) * d.bytes], 0xA5);
        }
    }
}

TEST(PixelConvert, QuarterTurnOfATwoPixelRow) {
    Image s(2, 1, 1058), d(1, 2, 1093);
    // Red on the left and blue on the right: the clockwise turn puts red on top, where a turn the
    // other way would put blue. Full 5-bit channels arrive as 0xF8.
    s.set(0, 0, 0xF800);
    s.set(1, 0, 0x001F);
    pixelConvertBuffer(s.buffer(), d.buffer(), 1);
    EXPECT_EQ(d.at(0, 0), 0xFFF80000u);
    EXPECT_EQ(d.at(0, 1), 0xFF0000F8u);
}

TEST(PixelConvert, DownScaleTakesNearestNeighbours) {
    Image s(4, 4, 1093), d(2, 2, 1093);
    // The low byte names the source pixel, row in the high digit and column in the low one.
    // Destination (1, 1) must be exactly 0x22, source (2, 2); an average of neighbours would give
    // another value.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            s.set(x, y, 0xFF000000u | uint32_t(y * 16 + x));
    pixelConvertBuffer(s.buffer(), d.buffer(), 0);
    EXPECT_EQ(d.at(0, 0), 0xFF000000u);
    EXPECT_EQ(d.at(1, 0), 0xFF000002u);
    EXPECT_EQ(d.at(0, 1), 0xFF000020u);
    EXPECT_EQ(d.at(1, 1), 0xFF000022u);
}

// A large enlargement would step the last index onto the extent; it stays on the last source pixel.
TEST(PixelConvert, LargeEnlargementStaysInsideTheSource) {
    for (int dw : {257, 381, 1000}) {
        // The first buffer below is one pixel wide but its storage holds two, so a step past the
        // extent reads the second colour and fails the comparison instead of reading foreign
        // memory.
        std::vector<uint32_t> src = {0xFF000001u, 0xFF000002u};
        SurfaceBuffer s{1, 1, 4, 1093, src.data()};
        Image d(dw, 1, 1093);
        pixelConvertBuffer(s, d.buffer(), 0);
        for (int x = 0; x < dw; ++x)
            ASSERT_EQ(d.at(x, 0), 0xFF000001u) << dw << " " << x;
        SurfaceBuffer s2{2, 1, 8, 1093, src.data()};
        Image d2(dw, 1, 1093);
        pixelConvertBuffer(s2, d2.buffer(), 0);
        EXPECT_EQ(d2.at(0, 0), 0xFF000001u);
        // The other side of the rule: holding the index back must not keep the last source pixel
        // from being shown.
        EXPECT_EQ(d2.at(dw - 1, 0), 0xFF000002u);
    }
}

TEST(PixelRotateRect, MatchesTheRotatedCorners) {
    const int W = 7, H = 4;
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y)
                for (int w = 1; x + w <= W; ++w)
                    for (int h = 1; y + h <= H; ++h) {
                        // The rectangle goes in with source coordinates and comes back in
                        // destination coordinates. With r = 1, the 2 x 1 rectangle at (1, 0) of
                        // this 7 x 4 source becomes the 1 x 2 rectangle at (3, 1).
                        const PixelRect d = pixelRotateRect(r, W, H, x, y, w, h);
                        // Every destination pixel of the rectangle shows a source pixel inside the source rect.
                        for (int dy = d.y; dy < d.y + d.height; ++dy)
                            for (int dx = d.x; dx < d.x + d.width; ++dx) {
                                auto [sx, sy] = rotatedSource(r, W, H, dx, dy);
                                ASSERT_TRUE(sx >= x && sx < x + w && sy >= y && sy < y + h) << r;
                            }
                        // A turn maps pixels one to one, so equal area together with the
                        // containment checked above means that no source pixel of the rectangle is
                        // left out.
                        ASSERT_EQ(int64_t(d.width) * d.height, int64_t(w) * h);
                    }
}

// Converting a rectangle changes exactly the rotated rectangle and gives the whole conversion's pixels there.
TEST(PixelConvertRect, EqualsTheWholeConversionInsideTheRectangle) {
    struct Case {
        int32_t from, to;
        int x, y, w, h;
    } cases[] = {
        {1058, 1093, 1, 2, 5, 3}, {1093, 1058, 0, 0, 9, 1}, {1077, 1095, 3, 1, 1, 6}, {1058, 1058, 2, 2, 4, 4}};
    std::mt19937 rng(11);
    for (const Case &c : cases)
        for (int r = 0; r < 4; ++r) {
            Image s(9, 7, c.from, 2);
            for (auto &byte : s.mem)
                byte = uint8_t(rng());
            const int dw = r & 1 ? 7 : 9, dh = r & 1 ? 9 : 7;
            // Both start out as 0xA5: whole supplies the right pixels, and part shows which ones
            // the rectangle call wrote.
            Image whole(dw, dh, c.to), part(dw, dh, c.to);
            pixelConvertBuffer(s.buffer(), whole.buffer(), r);
            pixelConvertRect(s.buffer(), part.buffer(), r, c.x, c.y, c.w, c.h);
            const PixelRect d = pixelRotateRect(r, 9, 7, c.x, c.y, c.w, c.h);
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x) {
                    // Outside the rectangle a pixel must still consist of 0xA5 bytes, as many as
                    // the destination type has.
                    const bool inside = x >= d.x && x < d.x + d.width && y >= d.y && y < d.y + d.height;
                    if (inside)
                        ASSERT_EQ(part.at(x, y), whole.at(x, y)) << c.from << " r" << r;
                    else
                        ASSERT_EQ(part.at(x, y), readAt(std::vector<uint8_t>(4, 0xA5), 0, part.bytes));
                }
        }
}

TEST(PixelConvertRect, EmptyOrOutsideRectanglesChangeNothing) {
    Image s(8, 8, 1058), d(8, 8, 1093);
    // Each source pixel is 0x1111, which converts to 0xFF102088. That differs from the 0xA5 fill,
    // so any written pixel is visible.
    std::fill(s.mem.begin(), s.mem.end(), 0x11);
    const std::vector<uint8_t> before = d.mem;
    // No width, no height, right of the source, below it, wholly above and to the left, and a
    // negative width. The rectangle at -5 ends before 0 and counts as outside; its negative x does
    // not select the whole buffer as -1 does further down.
    const int rects[][4] = {{0, 0, 0, 4}, {0, 0, 4, 0}, {8, 0, 4, 4}, {0, 9, 1, 1}, {-5, -5, 3, 3}, {2, 2, -3, 4}};
    for (const auto &rc : rects) {
        pixelConvertRect(s.buffer(), d.buffer(), 1, rc[0], rc[1], rc[2], rc[3]);
        EXPECT_EQ(d.mem, before) << rc[0] << "," << rc[1] << "," << rc[2] << "," << rc[3];
    }
    // Partly outside: clipped to the source, the rest of the destination untouched.
    pixelConvertRect(s.buffer(), d.buffer(), 0, 6, 6, 100, 100);
    // Of the 100 x 100 rectangle at (6, 6) only columns and rows 6 and 7 exist, so (7, 7) is
    // written and (5, 5) is not.
    EXPECT_NE(d.at(7, 7), 0xA5A5A5A5u);
    EXPECT_EQ(d.at(5, 5), 0xA5A5A5A5u);
    EXPECT_TRUE(d.guardIntact());
    // x = -1 converts the whole buffer.
    pixelConvertRect(s.buffer(), d.buffer(), 0, -1, 0, 0, 0);
    // This pixel lay outside the clipped rectangle, so only the call with x = -1 can have filled
    // it.
    EXPECT_EQ(d.at(0, 0), refConvert(1058, 1093, 0x1111));
}

TEST(PixelConvert, SameTypeCopiesRowsWithoutTouchingPadding) {
    // A row is 5 * 3 = 15 bytes. The pitches of s and d are 16 and 18, so their rows have to be
    // copied one at a time, each from its own offset.
    Image s(5, 4, 1077, 1), d(5, 4, 1077, 3), tight(5, 4, 1077), tight2(5, 4, 1077);
    std::mt19937 rng(3);
    for (auto &byte : s.mem)
        byte = uint8_t(rng());
    pixelConvertBuffer(s.buffer(), d.buffer(), 0);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(std::memcmp(&d.mem[size_t(y) * d.pitch], &s.mem[size_t(y) * s.pitch], 15), 0);
        EXPECT_EQ(d.mem[size_t(y) * d.pitch + 15], 0xA5);
    }
    for (auto &byte : tight.mem)
        byte = uint8_t(rng());
    // Without padding the rows lie back to back, and the picture is one run of 4 * 15 = 60 bytes
    // on both sides.
    pixelConvertBuffer(tight.buffer(), tight2.buffer(), 0);
    EXPECT_EQ(std::memcmp(tight.mem.data(), tight2.mem.data(), 60), 0);
    EXPECT_TRUE(tight2.guardIntact());
}

namespace {

// Every pair of the sixteen types, every quarter turn, on both instruction sets: a random picture with odd
// sides (whole tiles, part tiles and single pixels) and odd padded pitches gives, pixel for pixel, the
// per-pixel rule applied to the source pixel the turn puts there (an unturned copy to the same type copies the
// bytes as they are), and nothing outside the picture changes.
struct IsaCase {
    const char *name;
    PixelIsa isa;
};

class PixelConvertEveryPair : public ::testing::TestWithParam<IsaCase> {
protected:
    void SetUp() override {
        // Saved before the switch, because GoogleTest calls TearDown after a skip in SetUp as
        // well, and the later tests need the earlier choice back.
        before_ = pixelCurrentIsa();
        if (!pixelSelectIsa(GetParam().isa))
            GTEST_SKIP() << "this processor lacks " << GetParam().name;
    }
    void TearDown() override { pixelSelectIsa(before_); }

private:
    PixelIsa before_ = PixelIsa::Baseline;
};

TEST_P(PixelConvertEveryPair, MatchesThePerPixelRuleInEveryTurn) {
    struct Size {
        int w, h, sourcePad, destinationPad;
    };
    const Size sizes[] = {{71, 67, 3, 5}, {9, 130, 1, 0}, {1, 17, 0, 7}};
    std::mt19937 rng(23);
    for (const Size &size : sizes)
        for (const RefType &from : kRef) {
            // One random source serves all sixteen destination types and four turns, so its bits
            // outside the channels take arbitrary values as well.
            Image s(size.w, size.h, from.code, size.sourcePad);
            for (auto &byte : s.mem)
                byte = uint8_t(rng());
            std::fill(s.mem.end() - Image::kGuard, s.mem.end(), uint8_t(0xA5));
            for (const RefType &to : kRef)
                for (int r = 0; r < 4; ++r) {
                    const int dw = r & 1 ? size.h : size.w, dh = r & 1 ? size.w : size.h;
                    Image d(dw, dh, to.code, size.destinationPad);
                    pixelConvertBuffer(s.buffer(), d.buffer(), r);
                    for (int y = 0; y < dh; ++y) {
                        for (int x = 0; x < dw; ++x) {
                            auto [sx, sy] = rotatedSource(r, size.w, size.h, x, y);
                            const uint32_t v = s.at(sx, sy);
                            // An unturned copy to the same type keeps every bit: 0x12345678 in
                            // 1093 stays as it is. Any turn goes through the channels and gives
                            // 0xFF345678.
                            const bool copy = from.code == to.code && r == 0;
                            ASSERT_EQ(d.at(x, y), copy ? v : refConvert(from.code, to.code, v))
                                << from.code << "->" << to.code << " r" << r << " " << size.w << "x" << size.h << " at "
                                << x << "," << y;
                        }
                        for (int k = dw * to.bytes; k < d.pitch; ++k) // row padding untouched
                            ASSERT_EQ(d.mem[size_t(y) * d.pitch + size_t(k)], 0xA5);
                    }
                    ASSERT_TRUE(d.guardIntact());
                }
        }
}

// The lambda makes the name of the set the end of the test's name, so a failure or a skip tells
// which one it was. GoogleTest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Isa, PixelConvertEveryPair,
                         ::testing::Values(IsaCase{"Baseline", PixelIsa::Baseline}, IsaCase{"Avx2", PixelIsa::Avx2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PixelIsaChoice, TheBaselineIsAlwaysThereAndTheChoiceFollowsTheProcessor) {
    EXPECT_TRUE(pixelIsaAvailable(PixelIsa::Baseline));
    const PixelIsa before = pixelCurrentIsa();
    // Selecting reports whether the set can be used, so this holds on processors with and without
    // it.
    EXPECT_EQ(pixelSelectIsa(PixelIsa::Avx2), pixelIsaAvailable(PixelIsa::Avx2));
    EXPECT_TRUE(pixelSelectIsa(PixelIsa::Baseline));
    EXPECT_EQ(pixelCurrentIsa(), PixelIsa::Baseline);
    // Puts back the choice found at the start, for the tests that run after this one.
    pixelSelectIsa(before);
}

} // namespace
