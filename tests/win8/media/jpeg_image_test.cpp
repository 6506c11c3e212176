// JPEG decoding and drawing: images made by cjpeg, the clip of the draw with guard bytes round the surface, values
// worked by hand for small upscales, flat colours in every 16- and 32-bit type, and bad input under a watchdog.
#include "win8/media/jpeg_image.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "win8/surface/surface_pixel_convert.h"

namespace {

std::vector<uint8_t> fixture(const std::string &name) {
    std::ifstream in(std::string(QOR_MEDIA_FIXTURES_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using Rgb = std::array<uint8_t, 3>;

// An image of known pixels, rows top first.
struct Image {
    int32_t width, height;
    std::vector<uint8_t> bytes;
    JpegPixels pixels() {
        JpegPixels p;
        p.width = width;
        p.height = height;
        p.components = 3;
        p.rows = bytes.data();
        return p;
    }
};

Image imageOf(int32_t width, int32_t height, const std::vector<Rgb> &rgb) {
    Image image{width, height, {}};
    for (const Rgb &p : rgb)
        image.bytes.insert(image.bytes.end(), p.begin(), p.end());
    return image;
}

// A surface buffer with guard bytes before, after and at the end of every row.
class GuardedSurface {
public:
    static constexpr uint8_t kGuard = 0xA5;
    static constexpr size_t kGuardBytes = 64;
    GuardedSurface(int32_t width, int32_t height, int32_t type)
        : width(width), height(height), type(type), bpp(qor::pixelBytesPerPixel(type)), pitch(width * bpp + 8),
          storage(kGuardBytes * 2 + static_cast<size_t>(pitch) * height, kGuard) {}
    void *data() { return storage.data() + kGuardBytes; }
    uint32_t at(int32_t x, int32_t y) const {
        uint32_t v = 0;
        std::memcpy(&v, storage.data() + kGuardBytes + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bpp,
                    static_cast<size_t>(bpp));
        return v;
    }
    bool written(int32_t x, int32_t y) const {
        const uint8_t *p = storage.data() + kGuardBytes + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bpp;
        for (int i = 0; i < bpp; ++i)
            if (p[i] != kGuard)
                return true;
        return false;
    }
    // Nothing outside the pixels of the surface changed.
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (storage[i] != kGuard || storage[storage.size() - 1 - i] != kGuard)
                return false;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t b = width * bpp; b < pitch; ++b)
                if (storage[kGuardBytes + static_cast<size_t>(y) * pitch + static_cast<size_t>(b)] != kGuard)
                    return false;
        return true;
    }
    bool draw(JpegPixels image, int32_t x, int32_t y, int32_t w, int32_t h) {
        SurfaceTarget target;
        if (!jpegTargetForBuffer(&target, data(), width, height, pitch, type, x, y, w, h))
            return false;
        jpegScaleToSurface(image, target);
        return true;
    }
    Rgb rgb(int32_t x, int32_t y) const {
        Rgb c{};
        qor::pixelUnpack(type, at(x, y), &c[0], &c[1], &c[2]);
        return c;
    }

    int32_t width, height, type, bpp, pitch;

private:
    std::vector<uint8_t> storage;
};

constexpr int32_t kXrgb8888 = 0x445;
constexpr int32_t kRgb565 = 0x422;

struct ClipCase {
    const char *name;
    int32_t type;
    int32_t surfaceW, surfaceH;
    int32_t x, y, w, h;
    int32_t firstX, endX, firstY, endY; // the written columns and rows, end exclusive
};

class Clip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(Clip, WritesExactlyTheRectangleInsideTheSurface) {
    const ClipCase &c = GetParam();
    Image image = imageOf(100, 50, std::vector<Rgb>(100 * 50, Rgb{10, 200, 30}));
    GuardedSurface surface(c.surfaceW, c.surfaceH, c.type);
    ASSERT_TRUE(surface.draw(image.pixels(), c.x, c.y, c.w, c.h));
    EXPECT_TRUE(surface.guardsIntact());
    int wrong = 0;
    for (int32_t y = 0; y < c.surfaceH; ++y)
        for (int32_t x = 0; x < c.surfaceW; ++x) {
            const bool inside = x >= c.firstX && x < c.endX && y >= c.firstY && y < c.endY;
            wrong += surface.written(x, y) != inside;
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, Clip,
    ::testing::Values(ClipCase{"left_overhang_32", kXrgb8888, 160, 120, -50, 0, 200, 100, 0, 150, 0, 100},
                      ClipCase{"left_overhang_16", kRgb565, 160, 120, -50, 0, 200, 100, 0, 150, 0, 100},
                      ClipCase{"inside", kXrgb8888, 160, 120, 10, 20, 30, 40, 10, 40, 20, 60},
                      ClipCase{"past_every_edge", kRgb565, 160, 120, -10, -10, 400, 400, 0, 160, 0, 120},
                      ClipCase{"above_and_right", kXrgb8888, 160, 120, 150, -30, 40, 50, 150, 160, 0, 20},
                      ClipCase{"beyond_the_right", kXrgb8888, 160, 120, 170, 0, 20, 20, 0, 0, 0, 0},
                      ClipCase{"empty_rectangle", kRgb565, 160, 120, 5, 5, 0, 0, 0, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// p00 p01 / p10 p11, every value a multiple of four.
const Rgb p00{0, 40, 80}, p01{200, 160, 120}, p10{40, 80, 120}, p11{100, 60, 20};

// A 2 x 2 image scaled up into n x n, every pixel as worked by hand from the filter: steps of (2 - 1) / (n - 1) in
// single precision, the index rounded and kept below the last pixel, and the right samples carried over as the next
// column's left ones, so that past the first column only the right pair shows.
struct TwoByTwoCase {
    const char *name;
    int32_t size;
    std::vector<std::vector<Rgb>> want; // rows top first
};

void PrintTo(const TwoByTwoCase &c, std::ostream *os) { *os << c.name; }

class JpegScaleTwoByTwo : public ::testing::TestWithParam<TwoByTwoCase> {};

TEST_P(JpegScaleTwoByTwo, MatchesTheValuesWorkedByHand) {
    const TwoByTwoCase &c = GetParam();
    Image image = imageOf(2, 2, {p00, p01, p10, p11});
    GuardedSurface surface(c.size, c.size, kXrgb8888);
    ASSERT_TRUE(surface.draw(image.pixels(), 0, 0, c.size, c.size));
    ASSERT_EQ(c.want.size(), static_cast<size_t>(c.size));
    for (int32_t y = 0; y < c.size; ++y) {
        ASSERT_EQ(c.want[y].size(), static_cast<size_t>(c.size));
        for (int32_t x = 0; x < c.size; ++x)
            EXPECT_EQ(surface.rgb(x, y), c.want[y][x]) << x << "," << y;
    }
    EXPECT_TRUE(surface.guardsIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, JpegScaleTwoByTwo,
    ::testing::Values(
        // Steps of a half: the middle row is the mean of the top and bottom pairs.
        TwoByTwoCase{"three", 3, {{p00, p01, p01}, {{20, 60, 100}, {150, 110, 70}, {150, 110, 70}}, {p10, p11, p11}}},
        // Steps of a third, which single precision holds as 0.33333334. Rows 2 (0.6666667) and 3 (1.0) round to
        // index 1 and are kept at 0, so they weigh the bottom pair by two thirds and by all of it; columns 2 and 3
        // likewise. In column 1 the weight 1 - 0.33333334 falls exactly between two floats and rounds to even,
        // 0.6666666, so the two weights of a pair of equal samples sum below 1 and some values truncate to one
        // less: 120 gives 119 in row 0 and 60 gives 59 in row 3, where the others round back to their value.
        TwoByTwoCase{"four",
                     4,
                     {{p00, {200, 160, 119}, p01, p01},
                      {{13, 53, 93}, {166, 126, 86}, {166, 126, 86}, {166, 126, 86}},
                      {{26, 66, 106}, {133, 93, 53}, {133, 93, 53}, {133, 93, 53}},
                      {p10, {100, 59, 20}, p11, p11}}},
        // Steps of a quarter, all exact: rows step a quarter of the way from the top pair to the bottom pair.
        TwoByTwoCase{"five",
                     5,
                     {{p00, p01, p01, p01, p01},
                      {{10, 50, 90}, {175, 135, 95}, {175, 135, 95}, {175, 135, 95}, {175, 135, 95}},
                      {{20, 60, 100}, {150, 110, 70}, {150, 110, 70}, {150, 110, 70}, {150, 110, 70}},
                      {{30, 70, 110}, {125, 85, 45}, {125, 85, 45}, {125, 85, 45}, {125, 85, 45}},
                      {p10, p11, p11, p11, p11}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JpegScale, OnePixelSidesAndOnePixelImagesStayInside) {
    struct Case {
        int32_t imageW, imageH, w, h;
    };
    for (const Case c : {Case{1, 17, 5, 9}, Case{23, 1, 9, 3}, Case{64, 48, 1, 1}, Case{64, 48, 1, 30},
                         Case{64, 48, 30, 1}, Case{1, 1, 4, 4}}) {
        std::vector<Rgb> rgb;
        for (int32_t i = 0; i < c.imageW * c.imageH; ++i)
            rgb.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), 7});
        Image image = imageOf(c.imageW, c.imageH, rgb);
        GuardedSurface surface(c.w, c.h, kXrgb8888);
        ASSERT_TRUE(surface.draw(image.pixels(), 0, 0, c.w, c.h));
        EXPECT_TRUE(surface.guardsIntact()) << c.imageW << "x" << c.imageH;
        // The first pixel is the source's first pixel, and a single source row or column repeats unchanged.
        EXPECT_EQ(surface.rgb(0, 0), rgb[0]);
        if (c.imageH == 1) {
            EXPECT_EQ(surface.rgb(0, c.h - 1), rgb[0]);
        }
        if (c.imageW == 1) {
            EXPECT_EQ(surface.rgb(c.w - 1, 0), rgb[0]);
        }
    }
}

TEST(JpegScale, SurfacesOfOneOrThreeBytesAPixelAreNotDrawnInto) {
    std::vector<uint8_t> buffer(64 * 64 * 4, 0xA5);
    SurfaceTarget target;
    EXPECT_FALSE(jpegTargetForBuffer(&target, buffer.data(), 16, 16, 48, 0x435, 0, 0, 16, 16)); // RGB888
    EXPECT_FALSE(jpegTargetForBuffer(&target, buffer.data(), 16, 16, 16, 0x411, 0, 0, 16, 16));
    EXPECT_TRUE(jpegTargetForBuffer(&target, buffer.data(), 16, 16, 32, kRgb565, 0, 0, 16, 16));
}

struct DecodeCase {
    const char *file;
    bool ok;
    int32_t width, height;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// Bad input must end with a failure, never the process or a spin: a watchdog ends the run if it hangs.
int32_t decodeWithWatchdog(const std::vector<uint8_t> &bytes, JpegPixels *image) {
    auto work = std::async(std::launch::async, [&] { return jpegDecode(image, bytes.data(), bytes.size(), true); });
    if (work.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the decode did not end";
        std::abort();
    }
    return work.get();
}

TEST_P(Decode, DecodesWholeImagesAndRefusesBadOnes) {
    const DecodeCase &c = GetParam();
    const std::vector<uint8_t> bytes = fixture(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    JpegPixels image;
    ASSERT_EQ(decodeWithWatchdog(bytes, &image), c.ok ? 0 : 1);
    if (!c.ok) {
        EXPECT_EQ(image.rows, nullptr);
        return;
    }
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.components, 3);
    ASSERT_NE(image.rows, nullptr);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(jpegGetImageSize(bytes.data(), bytes.size(), &w, &h));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    jpegFreePixels(&image);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Decode,
    ::testing::Values(DecodeCase{"gradient.jpg", true, 64, 48}, DecodeCase{"progressive.jpg", true, 64, 48},
                      DecodeCase{"grey.jpg", true, 32, 32}, DecodeCase{"tall.jpg", true, 1, 17},
                      DecodeCase{"wide.jpg", true, 23, 1}, DecodeCase{"size640.jpg", true, 640, 480},
                      DecodeCase{"truncated.jpg", false, 0, 0}, DecodeCase{"corrupted.jpg", false, 0, 0},
                      DecodeCase{"longmarker.jpg", false, 0, 0}, DecodeCase{"not_audio.bin", false, 0, 0}),
    [](const auto &info) {
        std::string n = info.param.file;
        return n.substr(0, n.find('.'));
    });

TEST(JpegDecode, GreyImagesComeOutAsThreeEqualChannels) {
    const std::vector<uint8_t> bytes = fixture("grey.jpg");
    JpegPixels image;
    ASSERT_EQ(jpegDecode(&image, bytes.data(), bytes.size(), true), 0);
    int unequal = 0, distinct = 0;
    for (int32_t i = 0; i < image.width * image.height; ++i) {
        const uint8_t *p = image.rows + 3 * i;
        unequal += p[0] != p[1] || p[1] != p[2];
        distinct += p[0] != image.rows[0];
    }
    EXPECT_EQ(unequal, 0);
    EXPECT_GT(distinct, 0); // the ramp is there, not a flat fill
    jpegFreePixels(&image);
    EXPECT_EQ(jpegDecode(&image, nullptr, 10, true), 1);
}

TEST(JpegDecode, FlatColoursDrawExactlyInEverySixteenAndThirtyTwoBitType) {
    const int32_t types[] = {0x421, 0x422, 0x423, 0x426, 0x444, 0x445, 0x447,
                             0x821, 0x822, 0x823, 0x826, 0x844, 0x845, 0x847};
    for (const char *file : {"flat_red.jpg", "flat_green.jpg", "flat_blue.jpg", "flat_grey.jpg", "flat_white.jpg"}) {
        const std::vector<uint8_t> bytes = fixture(file);
        JpegPixels image;
        ASSERT_EQ(jpegDecode(&image, bytes.data(), bytes.size(), true), 0) << file;
        const uint8_t *c = image.rows;
        for (int32_t type : types) {
            // At the image's own size and at half of it every weight is 0 or 1: each pixel is the colour itself.
            for (int32_t side : {17, 9}) {
                GuardedSurface surface(side, side, type);
                ASSERT_TRUE(surface.draw(image, 0, 0, side, side));
                const uint32_t want = qor::pixelPack(type, c[0], c[1], c[2]);
                int wrong = 0;
                for (int32_t y = 0; y < side; ++y)
                    for (int32_t x = 0; x < side; ++x)
                        wrong += surface.at(x, y) != want;
                EXPECT_EQ(wrong, 0) << file << " type " << std::hex << type << std::dec << " side " << side;
                EXPECT_TRUE(surface.guardsIntact());
            }
        }
        jpegFreePixels(&image);
    }
}

} // namespace
