/*
 * Describes camera frames in memory and draws colour bars into them. Format names and codes are
 * looked up in one table; row length, stride and frame size are derived from the layout, and
 * cameraBars uses all of them to place pixels. The size and drawing functions check nothing
 * themselves, so a layout has to pass cameraLayoutValid first. A negative stride means rows stored
 * bottom-up, and its magnitude is the distance between rows.
 */
#include "frontend/camera_frames.h"

#include <cctype>
#include <cstdlib>

namespace frontend {

namespace {

constexpr int32_t kNV21 = 4097;
constexpr int32_t kNV12 = 4098;
constexpr int32_t kBGR24 = 1093;
constexpr int32_t kBGRA = 4099;
constexpr int32_t kRGB565 = 1058;

struct FormatName {
    const char *name;
    int32_t code;
};
// Name parsing, name printing and the validity check all read this table. A format added here also
// needs its row length in cameraPackedRow and its pixel layout in cameraBars.
constexpr FormatName kFormats[] = {
    {"NV12", kNV12}, {"NV21", kNV21}, {"BGR24", kBGR24}, {"BGRA", kBGRA}, {"565", kRGB565}};

constexpr uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                 {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

bool isYuv(int32_t format) { return format == kNV12 || format == kNV21; }

// BT.601 video range from 8-bit R, G, B.
void rgbToYuv(const uint8_t rgb[3], uint8_t *y, uint8_t *u, uint8_t *v) {
    // Adding 128 before the shift rounds to nearest. White gives y = (56100 + 128 >> 8) + 16 = 235
    // and u = v = 128; black gives y = 16.
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    *y = static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    *u = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    *v = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

} // namespace

// Case does not matter: "nv12" matches NV12. On false, code is left untouched.
bool parseCameraFormat(const std::string &word, int32_t *code) {
    std::string upper;
    for (char c : word)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const FormatName &f : kFormats) {
        if (upper == f.name) {
            *code = f.code;
            return true;
        }
    }
    return false;
}

std::string cameraFormatName(int32_t code) {
    for (const FormatName &f : kFormats)
        if (f.code == code)
            return f.name;
    return std::to_string(code);
}

// The default covers NV12 and NV21, whose luma rows take one byte a pixel.
int32_t cameraPackedRow(int32_t format, int32_t width) {
    switch (format) {
    case kBGR24:
        return 3 * width;
    case kBGRA:
        return 4 * width;
    case kRGB565:
        return 2 * width;
    default:
        return width;
    }
}

// Stride 0 stands for packed rows; a negative stride keeps its sign.
int32_t cameraStride(const CameraFrameLayout &layout) {
    return layout.stride != 0 ? layout.stride : cameraPackedRow(layout.format, layout.width);
}

bool cameraLayoutValid(const CameraFrameLayout &layout, std::string *error) {
    bool known = false;
    for (const FormatName &f : kFormats)
        known = known || f.code == layout.format;
    if (!known) {
        *error = "unknown camera format " + std::to_string(layout.format);
        return false;
    }
    // Checked before the stride is worked out, so the row length stays small: at most 4 * 8192 =
    // 32768 bytes.
    if (layout.width < 1 || layout.height < 1 || layout.width > 8192 || layout.height > 8192) {
        *error = "a camera frame is 1x1 to 8192x8192 pixels";
        return false;
    }
    const int32_t stride = cameraStride(layout);
    const int32_t row = cameraPackedRow(layout.format, layout.width);
    // YUV rows must be packed exactly; only BGR24 may be bottom-up. BGR24 at width 10 has 30-byte
    // rows, so strides 32 and -32 pass and 28 fails.
    if (isYuv(layout.format) ? stride != row : (stride < 0 && layout.format != kBGR24) || std::abs(stride) < row) {
        *error = "stride " + std::to_string(stride) + " does not fit " + cameraFormatName(layout.format) + " rows of " +
                 std::to_string(layout.width) + " pixels";
        return false;
    }
    return true;
}

// An odd height rounds the chroma rows up: NV12 at 4x3 takes 12 luma bytes plus 2 rows of 4, so
// 20.
int64_t cameraFrameBytes(const CameraFrameLayout &layout) {
    if (isYuv(layout.format))
        return int64_t(layout.width) * layout.height + int64_t(layout.width) * ((layout.height + 1) / 2);
    return int64_t(std::abs(cameraStride(layout))) * layout.height;
}

void cameraBarColour(int32_t x, int32_t width, uint8_t rgb[3]) {
    // For x from 0 to width - 1 the bar stays within 0 to 7. At width 20, x = 2 gives 16 / 20 = 0
    // and x = 3 gives 24 / 20 = 1; below width 8 some bars are skipped.
    const int32_t bar = static_cast<int32_t>(int64_t(x) * 8 / width);
    for (int i = 0; i < 3; ++i)
        rgb[i] = kBars[bar][i];
}

std::vector<uint8_t> cameraBars(const CameraFrameLayout &layout) {
    // The zero fill is what row padding keeps, as only pixels are written.
    std::vector<uint8_t> frame(static_cast<size_t>(cameraFrameBytes(layout)), 0);
    const int32_t w = layout.width, h = layout.height;
    if (isYuv(layout.format)) {
        uint8_t *chroma = frame.data() + int64_t(w) * h;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                uint8_t rgb[3], yy, u, v;
                cameraBarColour(x, w, rgb);
                rgbToYuv(rgb, &yy, &u, &v);
                frame[size_t(int64_t(y) * w + x)] = yy;
                // Each 2x2 block takes its chroma from its top-left pixel, without averaging. As x
                // is even, it is also the pair's byte offset in the chroma row.
                if (y % 2 == 0 && x % 2 == 0) {
                    uint8_t *pair = chroma + int64_t(y / 2) * w + x;
                    pair[0] = layout.format == kNV12 ? u : v;
                    // With an odd width the last pair has room for one byte only; a second would
                    // land in the next row, or past the buffer on the last one.
                    if (x + 1 < w)
                        pair[1] = layout.format == kNV12 ? v : u;
                }
            }
        }
        return frame;
    }
    const int32_t stride = cameraStride(layout);
    const int32_t step = std::abs(stride);
    for (int32_t y = 0; y < h; ++y) {
        // Bottom-up rows: the image's row y is the memory row h - 1 - y.
        uint8_t *row = frame.data() + int64_t(stride < 0 ? h - 1 - y : y) * step;
        for (int32_t x = 0; x < w; ++x) {
            uint8_t rgb[3];
            cameraBarColour(x, w, rgb);
            if (layout.format == kRGB565) {
                // Stored low byte first: 255, 255, 0 packs to 0xFFE0 and is written as E0 FF.
                const uint16_t v = static_cast<uint16_t>((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3);
                row[2 * x] = static_cast<uint8_t>(v);
                row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            } else {
                const int32_t bytes = layout.format == kBGR24 ? 3 : 4;
                uint8_t *p = row + int64_t(x) * bytes;
                // Bytes go out as blue, green, red, the reverse of rgb; the four-byte format adds
                // an opaque alpha.
                p[0] = rgb[2];
                p[1] = rgb[1];
                p[2] = rgb[0];
                if (bytes == 4)
                    p[3] = 255;
            }
        }
    }
    return frame;
}

} // namespace frontend
