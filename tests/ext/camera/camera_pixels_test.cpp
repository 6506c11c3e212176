// The camera's conversion to RGB565 against values worked out by hand from the BT.601 constants and the packing
// (R >> 3) << 11 | (G >> 2) << 5 | B >> 3, and the source sizes the conversion insists on.
#include "ext/camera/camera_pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using camera::cameraConvertedSourceBytes;
using camera::cameraConvertFrame;

constexpr int32_t kNV12 = QOR_CAMERA_PIXEL_NV12;
constexpr int32_t kNV21 = QOR_CAMERA_PIXEL_NV21;
constexpr int32_t kBGR24 = QOR_CAMERA_PIXEL_BGR24;
constexpr int32_t kBGRA = QOR_CAMERA_PIXEL_BGRA32;

std::vector<uint16_t> convert(int32_t format, const std::vector<uint8_t> &source, int32_t w, int32_t h,
                              int32_t stride = 0) {
    std::vector<uint8_t> out(size_t(w) * h * 2, 0xEE);
    EXPECT_TRUE(cameraConvertFrame(format, source.data(), int64_t(source.size()), w, h, stride, out.data()));
    std::vector<uint16_t> pixels(size_t(w) * h);
    std::memcpy(pixels.data(), out.data(), out.size());
    return pixels;
}

// A 2x2 YUV frame of one colour: four Y bytes and one chroma pair (first, second).
std::vector<uint8_t> flatYuv(uint8_t y, uint8_t first, uint8_t second) { return {y, y, y, y, first, second}; }

struct YuvCase {
    const char *label;
    int32_t format;
    uint8_t y, first, second; // the chroma pair as it lies in memory
    uint16_t expected;
};

const YuvCase kYuvCases[] = {
    {"black", kNV12, 16, 128, 128, 0x0000},
    {"below black", kNV12, 0, 128, 128, 0x0000},
    {"white", kNV12, 235, 128, 128, 0xFFFF},
    {"red as NV12", kNV12, 81, 90, 240, 0xF800},
    {"the same bytes as NV21", kNV21, 81, 90, 240, 0x09FF},
    {"green", kNV12, 145, 54, 34, 0x07E0},
    {"blue", kNV12, 41, 240, 110, 0x001F},
    {"green as NV21", kNV21, 145, 34, 54, 0x07E0},
};

class CameraYuv : public ::testing::TestWithParam<YuvCase> {};

TEST_P(CameraYuv, FlatFrameConvertsToTheHandValue) {
    const YuvCase &c = GetParam();
    for (uint16_t p : convert(c.format, flatYuv(c.y, c.first, c.second), 2, 2))
        EXPECT_EQ(p, c.expected) << c.label;
}

INSTANTIATE_TEST_SUITE_P(HandValues, CameraYuv, ::testing::ValuesIn(kYuvCases));

TEST(CameraConvert, OddYuvSizesKeepToTheirPlanes) {
    // 3x3 NV12: a Y plane of 9 bytes, then two chroma rows of 3 bytes. Row 0's last column shares pair 0; the
    // third byte of a chroma row belongs to no pair.
    const std::vector<uint8_t> frame = {
        81,  81,  81,  // Y row 0
        145, 81,  41,  // Y row 1
        235, 16,  235, // Y row 2 (chroma row 1)
        90,  240, 7,   // chroma row 0: pair (U 90, V 240) and a stray byte
        128, 128, 99,  // chroma row 1: grey
    };
    ASSERT_EQ(cameraConvertedSourceBytes(kNV12, 3, 3, 0), 15);
    const std::vector<uint16_t> p = convert(kNV12, frame, 3, 3);
    EXPECT_EQ(p[0], 0xF800);
    EXPECT_EQ(p[1], 0xF800);
    EXPECT_EQ(p[2], 0xF800) << "the last column shares the pair before it";
    EXPECT_EQ(p[6], 0xFFFF);
    EXPECT_EQ(p[7], 0x0000);
    EXPECT_EQ(p[8], 0xFFFF);
}

TEST(CameraConvert, OnePixelWideYuvReadsItsOneChromaByte) {
    // 1x2: two Y bytes and one chroma row of one byte, read as both U and V.
    const std::vector<uint8_t> frame = {235, 16, 128};
    ASSERT_EQ(cameraConvertedSourceBytes(kNV21, 1, 2, 0), 3);
    const std::vector<uint16_t> p = convert(kNV21, frame, 1, 2);
    EXPECT_EQ(p[0], 0xFFFF);
    EXPECT_EQ(p[1], 0x0000);
}

// B, G, R bytes of red, green, blue, white and a mid colour (R 0x84, G 0x42, B 0x21: 0x8204).
const uint8_t kRed[3] = {0, 0, 255}, kGreen[3] = {0, 255, 0}, kBlue[3] = {255, 0, 0}, kWhite[3] = {255, 255, 255},
              kMid[3] = {0x21, 0x42, 0x84};

std::vector<uint8_t> rows(const std::vector<std::vector<const uint8_t *>> &image, int32_t bytes, int32_t step,
                          uint8_t alpha) {
    std::vector<uint8_t> out;
    for (const auto &row : image) {
        std::vector<uint8_t> line(size_t(step), 0x5A);
        for (size_t x = 0; x < row.size(); ++x) {
            std::memcpy(&line[x * bytes], row[x], 3);
            if (bytes == 4)
                line[x * bytes + 3] = alpha;
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

TEST(CameraConvert, Bgr24EitherWayUp) {
    // Memory rows: {red, green}, {blue, mid}.
    const std::vector<uint8_t> frame = rows({{kRed, kGreen}, {kBlue, kMid}}, 3, 6, 0);
    EXPECT_EQ(convert(kBGR24, frame, 2, 2, 6), (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0x8204}));
    EXPECT_EQ(convert(kBGR24, frame, 2, 2, 0), (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0x8204}))
        << "no stride: packed rows";
    EXPECT_EQ(convert(kBGR24, frame, 2, 2, -6), (std::vector<uint16_t>{0x001F, 0x8204, 0xF800, 0x07E0}))
        << "a negative stride: the last memory row is the top";
    // A stride below the row is the packed row; a wider one skips the padding.
    EXPECT_EQ(convert(kBGR24, frame, 2, 2, 4), (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0x8204}));
    const std::vector<uint8_t> padded = rows({{kRed, kGreen}, {kBlue, kMid}}, 3, 9, 0);
    EXPECT_EQ(convert(kBGR24, padded, 2, 2, -9), (std::vector<uint16_t>{0x001F, 0x8204, 0xF800, 0x07E0}));
    EXPECT_EQ(convert(kBGR24, padded, 2, 2, 9), (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0x8204}));
}

TEST(CameraConvert, BgraIgnoresAlphaAndPacksUnlessTheStrideHoldsARow) {
    for (uint8_t alpha : {uint8_t{0}, uint8_t{0x80}, uint8_t{0xFF}}) {
        const std::vector<uint8_t> frame = rows({{kWhite, kMid, kBlue}}, 4, 12, alpha);
        EXPECT_EQ(convert(kBGRA, frame, 3, 1), (std::vector<uint16_t>{0xFFFF, 0x8204, 0x001F})) << int(alpha);
    }
    const std::vector<uint8_t> packed = rows({{kRed, kGreen}, {kBlue, kWhite}}, 4, 8, 0);
    EXPECT_EQ(convert(kBGRA, packed, 2, 2, -8), (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0xFFFF}))
        << "BGRA rows never run bottom-up";
    EXPECT_EQ(convert(kBGRA, packed, 2, 2, 3), (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0xFFFF}));
    const std::vector<uint8_t> padded = rows({{kRed, kGreen}, {kBlue, kWhite}}, 4, 12, 0);
    EXPECT_EQ(convert(kBGRA, padded, 2, 2, 12), (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0xFFFF}));
}

struct SizeCase {
    int32_t format, width, height, stride;
    int64_t bytes;
};

const SizeCase kSizes[] = {
    {kNV12, 4, 2, 0, 12},
    {kNV21, 3, 3, 0, 15},
    {kNV12, 5, 1, 99, 10},
    {kBGR24, 2, 2, 0, 12},
    {kBGR24, 2, 3, 10, 26},
    {kBGR24, 2, 3, -10, 26},
    {kBGR24, 2, 3, 5, 18},
    {kBGRA, 2, 3, 0, 24},
    {kBGRA, 2, 3, 12, 32},
    {kBGRA, 2, 3, -12, 24},
    {QOR_CAMERA_PIXEL_RGB565, 2, 2, 0, -1},
    {QOR_CAMERA_PIXEL_ANY, 2, 2, 0, -1},
    {kNV12, 0, 2, 0, -1},
    {kBGR24, 2, 0, 0, -1},
    {kBGR24, 2, 2, INT32_MIN, -1},
    {kBGRA, 2, 1, INT32_MAX, 8},
};

TEST(CameraConvert, SourceBytesAndShortFrames) {
    for (const SizeCase &c : kSizes) {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                     " stride " + std::to_string(c.stride));
        EXPECT_EQ(cameraConvertedSourceBytes(c.format, c.width, c.height, c.stride), c.bytes);
        if (c.bytes <= 0)
            continue;
        std::vector<uint8_t> source(size_t(c.bytes), 0x40);
        std::vector<uint8_t> out(size_t(c.width) * c.height * 2 + 2, 0xEE);
        EXPECT_FALSE(cameraConvertFrame(c.format, source.data(), c.bytes - 1, c.width, c.height, c.stride, out.data()));
        EXPECT_EQ(out[0], 0xEE) << "a short frame writes nothing";
        EXPECT_TRUE(cameraConvertFrame(c.format, source.data(), c.bytes, c.width, c.height, c.stride, out.data()));
        EXPECT_EQ(out[out.size() - 1], 0xEE) << "nothing beyond 2 x width x height bytes";
    }
}

TEST(CameraConvert, BitsPerPixelOfEveryType) {
    const struct {
        int32_t type, bits;
    } cases[] = {{1058, 16}, {1093, 24}, {4097, 12}, {4098, 12}, {4099, 32}, {0xABCD, 16}, {1, 4}, {1077, 4}};
    for (const auto &c : cases) {
        EXPECT_EQ(camera::cameraBitsPerPixel(c.type), c.bits) << c.type;
        EXPECT_EQ(camera::cameraRowBytes(c.type, 3), (3 * c.bits + 7) / 8) << c.type;
    }
}

} // namespace
