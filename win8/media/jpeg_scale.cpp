// The JPEG draw: the device's single-precision bilinear filter into a clipped rectangle of a 16- or 32-bit surface.
// Built with -ffp-contract=off: a fused multiply-add would round differently and change the pixels.
#include <cstdint>

#include "win8/media/jpeg_image.h"
#include "win8/surface/surface_pixel_convert.h"

namespace {

uint32_t channel(float v) {
    if (v >= 255.0f)
        return 255;
    if (v <= 0.0f)
        return 0;
    return static_cast<uint32_t>(v);
}

// Row or column index of a destination step: rounded in double precision, kept where its next neighbour exists.
int32_t sourceIndex(float f, int32_t count) {
    // Half up: the index is the floor of the sum, which the cast takes once the sum is known to be 1 or more.
    const double half = static_cast<double>(f) + 0.5;
    if (!(half >= 1.0))
        return 0;
    // A source one pixel wide or tall has no neighbour: both samples are that pixel.
    if (half >= count - 1)
        return count - 2 < 0 ? 0 : count - 2;
    return static_cast<int32_t>(half);
}

} // namespace

bool jpegTargetForBuffer(SurfaceTarget *t, void *data, int32_t surfaceWidth, int32_t surfaceHeight, int32_t pitch,
                         int32_t pixelType, int32_t x, int32_t y, int32_t width, int32_t height) {
    *t = SurfaceTarget{};
    t->bytesPerPixel = qor::pixelBytesPerPixel(pixelType);
    if (data == nullptr || (t->bytesPerPixel != 2 && t->bytesPerPixel != 4) || pitch <= 0)
        return false;
    if (t->bytesPerPixel == 2)
        t->pixels16 = static_cast<uint16_t *>(data);
    else
        t->pixels32 = static_cast<uint32_t *>(data);
    t->pixelType = pixelType;
    t->pitchPixels = pitch / t->bytesPerPixel;
    t->width = width;
    t->height = height;
    t->x = x;
    t->y = y;
    t->firstColumn = x > 0 ? x : 0;
    t->firstRow = y > 0 ? y : 0;
    const int64_t endX = static_cast<int64_t>(x) + width;
    const int64_t endY = static_cast<int64_t>(y) + height;
    t->endColumn = static_cast<int32_t>(endX < surfaceWidth ? endX : surfaceWidth);
    t->endRow = static_cast<int32_t>(endY < surfaceHeight ? endY : surfaceHeight);
    return true;
}

void jpegScaleToSurface(const JpegPixels &image, const SurfaceTarget &t) {
    const int32_t W = image.width;
    const int32_t H = image.height;
    const int32_t C = image.components;
    if (image.rows == nullptr || W <= 0 || H <= 0 || C < 3 || t.width <= 0 || t.height <= 0)
        return;
    // A destination one pixel wide or tall takes the first source column or row.
    const float sy = t.height > 1 ? static_cast<float>(H - 1) / static_cast<float>(t.height - 1) : 0.0f;
    const float sx = t.width > 1 ? static_cast<float>(W - 1) / static_cast<float>(t.width - 1) : 0.0f;
    const uint8_t *rows = image.rows;
    auto pixel = [&](int32_t row, int32_t column) {
        return rows + static_cast<int64_t>(C) * (static_cast<int64_t>(W) * row + column);
    };
    for (int32_t i = t.firstRow - t.y; i < t.endRow - t.y; ++i) {
        const float fy = static_cast<float>(i) * sy;
        const int32_t r = sourceIndex(fy, H);
        const int32_t below = r + 1 < H ? r + 1 : r;
        const float dy = fy - static_cast<float>(r);
        const uint8_t *topLeft = pixel(r, 0);
        const uint8_t *bottomLeft = pixel(below, 0);
        const int64_t rowOffset = static_cast<int64_t>(t.pitchPixels) * (t.y + i);
        for (int32_t j = t.firstColumn - t.x; j < t.endColumn - t.x; ++j) {
            const float fx = static_cast<float>(j) * sx;
            const int32_t c = sourceIndex(fx, W);
            const int32_t right = c + 1 < W ? c + 1 : c;
            const float dx = fx - static_cast<float>(c);
            const uint8_t *topRight = pixel(r, right);
            const uint8_t *bottomRight = pixel(below, right);
            const float a = (1.0f - dx) * (1.0f - dy);
            const float b = (1.0f - dy) * dx;
            const float d = dy * dx;
            const float e = (1.0f - dx) * dy;
            uint32_t v[3];
            for (int k = 0; k < 3; ++k) {
                const float value = ((static_cast<float>(topRight[k]) * b + static_cast<float>(topLeft[k]) * a) +
                                     static_cast<float>(bottomRight[k]) * d) +
                                    static_cast<float>(bottomLeft[k]) * e;
                v[k] = channel(value);
            }
            // The right samples are the next column's left ones.
            topLeft = topRight;
            bottomLeft = bottomRight;
            const uint32_t packed = qor::pixelPack(t.pixelType, v[0], v[1], v[2]);
            const int64_t at = rowOffset + t.x + j;
            if (t.bytesPerPixel == 2)
                t.pixels16[at] = static_cast<uint16_t>(packed);
            else
                t.pixels32[at] = packed;
        }
    }
}
