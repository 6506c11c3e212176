// The camera's pixel types and their conversion to RGB565. The packed types go through the surface's buffer
// conversion as the surface types with the same byte order (B, G, R bytes are its RGB888; B, G, R, A bytes its
// XRGB8888); YUV is turned into 32-bit rows of that XRGB8888 first, a few hundred pixels at a time, and packed the
// same way, so that the whole tree has one rule for RGB565.
#include "ext/camera/camera_pixels.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "qor/surface.h"
#include "win8/surface/surface_pixel_convert.h"

namespace camera {

namespace {

// BT.601 video range in 10-bit fixed point.
constexpr int32_t kLuma = 1192;
constexpr int32_t kRedFromV = 1634;
constexpr int32_t kGreenFromU = 400;
constexpr int32_t kGreenFromV = 833;
constexpr int32_t kBlueFromU = 2066;
constexpr int32_t kLumaBlack = 16;
constexpr int32_t kChromaZero = 128;

// Pixels converted to 32 bits before one pack to RGB565.
constexpr int32_t kChunkPixels = 256;

// 0 for a negative value, else value >> 10 up to 255 (an arithmetic shift keeps a negative value below 0).
uint8_t channel(int32_t value) { return static_cast<uint8_t>(std::clamp(value >> 10, 0, 255)); }

// The row step of a packed frame: |stride| when it holds a whole row, else the packed row.
int64_t packedStep(int32_t nativeFormat, int32_t width, int32_t stride) {
    const int64_t row = int64_t(width) * (nativeFormat == QOR_CAMERA_PIXEL_BGR24 ? 3 : 4);
    const int64_t magnitude = nativeFormat == QOR_CAMERA_PIXEL_BGR24 ? std::llabs(int64_t(stride)) : int64_t(stride);
    return magnitude >= row ? magnitude : row;
}

void packRow(const uint32_t *xrgb, int32_t count, uint8_t *destination) {
    const SurfaceBuffer source{count, 1, count * 4, QOR_SURFACE_PIXEL_TYPE_XRGB8888, const_cast<uint32_t *>(xrgb)};
    const SurfaceBuffer target{count, 1, count * 2, QOR_SURFACE_PIXEL_TYPE_RGB565, destination};
    qor::pixelConvertBuffer(source, target, 0);
}

// One row of 32-bit pixels from a row of Y and its chroma row, two pixels a pair. An odd width's last column
// takes the row's last whole pair; a one-pixel row has one chroma byte for both.
void yuvRow(bool uFirst, const uint8_t *luma, const uint8_t *chroma, int32_t x0, int32_t n, int32_t width,
            uint32_t *xrgb) {
    auto pixel = [](int32_t y, int32_t redV, int32_t greenUV, int32_t blueU) {
        const int32_t c = std::max(y - kLumaBlack, 0) * kLuma;
        return 0xFF000000u | uint32_t(channel(c + redV)) << 16 | uint32_t(channel(c + greenUV)) << 8 |
               channel(c + blueU);
    };
    const int32_t lastPair = width >= 2 ? (width - 2) & ~1 : 0;
    for (int32_t i = 0; i < n;) {
        const int32_t x = x0 + i;
        const int32_t first = std::min(x & ~1, lastPair);
        const int32_t second = width >= 2 ? first + 1 : 0;
        const int32_t du = chroma[uFirst ? first : second] - kChromaZero;
        const int32_t dv = chroma[uFirst ? second : first] - kChromaZero;
        const int32_t redV = kRedFromV * dv, greenUV = -kGreenFromU * du - kGreenFromV * dv, blueU = kBlueFromU * du;
        xrgb[i] = pixel(luma[x], redV, greenUV, blueU);
        ++i;
        // The pixel that shares the pair, when it is in this chunk.
        if ((x & 1) == 0 && i < n) {
            xrgb[i] = pixel(luma[x + 1], redV, greenUV, blueU);
            ++i;
        }
    }
}

void convertYuv(bool uFirst, const uint8_t *source, int32_t width, int32_t height, uint8_t *destination) {
    const uint8_t *chromaPlane = source + int64_t(width) * height;
    uint32_t xrgb[kChunkPixels];
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *luma = source + int64_t(y) * width;
        const uint8_t *chroma = chromaPlane + int64_t(y / 2) * width;
        uint8_t *out = destination + int64_t(y) * width * 2;
        for (int32_t x0 = 0; x0 < width; x0 += kChunkPixels) {
            const int32_t n = std::min(kChunkPixels, width - x0);
            yuvRow(uFirst, luma, chroma, x0, n, width, xrgb);
            packRow(xrgb, n, out + int64_t(x0) * 2);
        }
    }
}

void convertPacked(int32_t nativeFormat, const uint8_t *source, int32_t width, int32_t height, int32_t stride,
                   uint8_t *destination) {
    const int64_t step = packedStep(nativeFormat, width, stride);
    const bool bottomUp = nativeFormat == QOR_CAMERA_PIXEL_BGR24 && stride < 0;
    // The surface's types with the same bytes: B, G, R is its RGB888 read as a 24-bit value, B, G, R, A its
    // XRGB8888 (alpha in the byte it ignores).
    const int32_t type =
        nativeFormat == QOR_CAMERA_PIXEL_BGR24 ? QOR_SURFACE_PIXEL_TYPE_RGB888 : QOR_SURFACE_PIXEL_TYPE_XRGB8888;
    const uint8_t *first = bottomUp ? source + step * (height - 1) : source;
    const SurfaceBuffer from{width, height, static_cast<int32_t>(bottomUp ? -step : step), type,
                             const_cast<uint8_t *>(first)};
    const SurfaceBuffer to{width, height, width * 2, QOR_SURFACE_PIXEL_TYPE_RGB565, destination};
    qor::pixelConvertBuffer(from, to, 0);
}

} // namespace

int32_t cameraBitsPerPixel(int32_t pixelType) {
    switch (pixelType) {
    case QOR_CAMERA_PIXEL_RGB565:
    case QOR_CAMERA_PIXEL_ANY:
        return 16;
    case QOR_CAMERA_PIXEL_BGR24:
        return 24;
    case QOR_CAMERA_PIXEL_NV21:
    case QOR_CAMERA_PIXEL_NV12:
        return 12;
    case QOR_CAMERA_PIXEL_BGRA32:
        return 32;
    default:
        return 4;
    }
}

int64_t cameraRowBytes(int32_t pixelType, int32_t width) {
    return (int64_t(width) * cameraBitsPerPixel(pixelType) + 7) / 8;
}

bool cameraIsConvertible(int32_t nativeFormat) {
    return nativeFormat == QOR_CAMERA_PIXEL_NV12 || nativeFormat == QOR_CAMERA_PIXEL_NV21 ||
           nativeFormat == QOR_CAMERA_PIXEL_BGR24 || nativeFormat == QOR_CAMERA_PIXEL_BGRA32;
}

int64_t cameraConvertedSourceBytes(int32_t nativeFormat, int32_t width, int32_t height, int32_t stride) {
    // The RGB565 rows are 32-bit too.
    if (!cameraIsConvertible(nativeFormat) || width < 1 || height < 1 || int64_t(width) * 2 > INT32_MAX)
        return -1;
    if (nativeFormat == QOR_CAMERA_PIXEL_NV12 || nativeFormat == QOR_CAMERA_PIXEL_NV21)
        return int64_t(width) * height + int64_t(width) * ((int64_t(height) + 1) / 2);
    const int64_t row = int64_t(width) * (nativeFormat == QOR_CAMERA_PIXEL_BGR24 ? 3 : 4);
    const int64_t step = packedStep(nativeFormat, width, stride);
    // Row steps are 32-bit in the conversion.
    if (step > INT32_MAX)
        return -1;
    return step * (height - 1) + row;
}

bool cameraConvertFrame(int32_t nativeFormat, const uint8_t *source, int64_t length, int32_t width, int32_t height,
                        int32_t stride, uint8_t *destination) {
    const int64_t needed = cameraConvertedSourceBytes(nativeFormat, width, height, stride);
    if (needed < 0 || length < needed || source == nullptr || destination == nullptr)
        return false;
    if (nativeFormat == QOR_CAMERA_PIXEL_NV12 || nativeFormat == QOR_CAMERA_PIXEL_NV21)
        convertYuv(nativeFormat == QOR_CAMERA_PIXEL_NV12, source, width, height, destination);
    else
        convertPacked(nativeFormat, source, width, height, stride, destination);
    return true;
}

void cameraYuvToRgb(int32_t y, int32_t u, int32_t v, uint8_t *r, uint8_t *g, uint8_t *b) {
    const int32_t c = std::max(y - kLumaBlack, 0) * kLuma;
    const int32_t du = u - kChromaZero;
    const int32_t dv = v - kChromaZero;
    *r = channel(c + kRedFromV * dv);
    *g = channel(c - kGreenFromU * du - kGreenFromV * dv);
    *b = channel(c + kBlueFromU * du);
}

} // namespace camera
