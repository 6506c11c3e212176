// The scripted camera's frames: format names, layouts it accepts, frame sizes, and the colour bars in each
// format read back byte by byte.
#include "frontend/camera_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using frontend::CameraFrameLayout;

// Words match in any letter case, as "nv21" and "Bgra" show. A word outside the table and the
// empty word are refused. Going back from code to name, a code without a name comes out as its
// decimal digits.
TEST(CameraFrames, FormatNames) {
    const struct {
        const char *word;
        int32_t code;
    } names[] = {{"NV12", 4098}, {"nv21", 4097}, {"BGR24", 1093}, {"Bgra", 4099}, {"565", 1058}};
    for (const auto &n : names) {
        int32_t code = 0;
        EXPECT_TRUE(frontend::parseCameraFormat(n.word, &code)) << n.word;
        EXPECT_EQ(code, n.code);
    }
    int32_t code = 0;
    EXPECT_FALSE(frontend::parseCameraFormat("RGB24", &code));
    EXPECT_FALSE(frontend::parseCameraFormat("", &code));
    EXPECT_EQ(frontend::cameraFormatName(4098), "NV12");
    EXPECT_EQ(frontend::cameraFormatName(77), "77");
}

TEST(CameraFrames, LayoutsAndTheirSizes) {
    // Sizes follow from the rows. NV12 at 4x3 has 12 bytes of Y and two chroma rows of 4, since 3
    // rows halve upwards to 2. NV21 at 3x3 keeps chroma rows as long as its Y rows, giving 9 + 6.
    // BGR24 needs 2 * 3 = 6 bytes a row at width 2, so stride 5 is refused, while -8 means
    // bottom-up and still counts 8 * 2 = 16. BGRA refuses a negative stride.
    const struct {
        CameraFrameLayout layout;
        bool valid;
        int64_t bytes;
    } cases[] = {
        {{4098, 4, 3, 0}, true, 12 + 8}, {{4097, 3, 3, 0}, true, 9 + 6}, {{4098, 4, 3, 5}, false, 0},
        {{1093, 2, 2, 0}, true, 12},     {{1093, 2, 2, -8}, true, 16},   {{1093, 2, 2, 5}, false, 0},
        {{4099, 2, 2, 12}, true, 24},    {{4099, 2, 2, -8}, false, 0},   {{1058, 3, 1, 0}, true, 6},
        {{1058, 0, 1, 0}, false, 0},     {{1058, 1, 9000, 0}, false, 0}, {{1234, 2, 2, 0}, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.layout.format) + " " + std::to_string(c.layout.width) + "x" +
                     std::to_string(c.layout.height) + " " + std::to_string(c.layout.stride));
        std::string error;
        EXPECT_EQ(frontend::cameraLayoutValid(c.layout, &error), c.valid) << error;
        if (c.valid) {
            EXPECT_EQ(frontend::cameraFrameBytes(c.layout), c.bytes);
        } else {
            // A refused layout has to come with a reason, though its wording is left open here.
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(CameraFrames, BarsRunFromWhiteToBlack) {
    const uint8_t expected[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    // Sixteen columns over eight bars make each bar two pixels wide, so column x belongs to bar x
    // / 2; columns 10 and 11 are both red.
    for (int32_t x = 0; x < 16; ++x) {
        uint8_t rgb[3];
        frontend::cameraBarColour(x, 16, rgb);
        EXPECT_EQ(std::memcmp(rgb, expected[x / 2], 3), 0) << x;
    }
}

TEST(CameraFrames, PackedBarsInEachByteOrder) {
    // 8x2: one pixel per bar; red is the sixth.
    const auto bgra = frontend::cameraBars({4099, 8, 2, 0});
    ASSERT_EQ(bgra.size(), 64u);
    // Pixel 5 starts at byte 20 and its bytes run B, G, R, A, so red has 0 in the first byte and
    // 255 in the third.
    EXPECT_EQ(bgra[5 * 4 + 0], 0);
    EXPECT_EQ(bgra[5 * 4 + 2], 255);
    EXPECT_EQ(bgra[5 * 4 + 3], 255) << "opaque";
    const auto rgb565 = frontend::cameraBars({1058, 8, 1, 0});
    // The low byte comes first. Red fills only the top five bits, 0xF800; yellow adds the six
    // green bits to give 0xFFE0.
    EXPECT_EQ(rgb565[5 * 2] | rgb565[5 * 2 + 1] << 8, 0xF800);
    EXPECT_EQ(rgb565[1 * 2] | rgb565[1 * 2 + 1] << 8, 0xFFE0) << "yellow";
    // Bottom-up BGR24: the image's top row lies last; a wide stride leaves zero padding.
    auto down = frontend::cameraBars({1093, 8, 2, 30});
    auto up = frontend::cameraBars({1093, 8, 2, -30});
    ASSERT_EQ(down.size(), 60u);
    // Each row is 24 bytes of pixels and 6 of padding. The top row starts at byte 0 when the
    // stride is 30 and at byte 30 when it is -30.
    EXPECT_EQ(std::memcmp(down.data(), up.data() + 30, 30), 0);
    EXPECT_EQ(down[24], 0) << "padding";
    EXPECT_EQ(down[6 * 3 + 0], 255) << "blue's B byte";
}

TEST(CameraFrames, YuvBarsKeepTheirPlanes) {
    const auto nv12 = frontend::cameraBars({4098, 16, 4, 0});
    const auto nv21 = frontend::cameraBars({4097, 16, 4, 0});
    ASSERT_EQ(nv12.size(), 16u * 4 + 16u * 2);
    EXPECT_EQ(nv12[0], 235) << "white's Y";
    EXPECT_EQ(nv12[15], 16) << "black's Y";
    // Red (the sixth bar, columns 10 and 11): U 90, V 240 in video range.
    const uint8_t *chroma12 = nv12.data() + 64, *chroma21 = nv21.data() + 64;
    // Each chroma pair covers two columns, so the pair for columns 10 and 11 starts at byte 10.
    // NV12 stores U before V and NV21 the reverse.
    EXPECT_EQ(chroma12[10], 90);
    EXPECT_EQ(chroma12[11], 240);
    EXPECT_EQ(chroma21[10], 240);
    EXPECT_EQ(chroma21[11], 90);
    EXPECT_EQ(std::memcmp(nv12.data(), nv21.data(), 64), 0) << "the same Y plane";
}

} // namespace
