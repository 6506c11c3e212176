// The camera's pixel types and the conversion of a front-end frame to RGB565: how many bits a pixel of each type
// takes in the frame buffer, how many source bytes a conversion reads, and the conversion itself. Pure code: no
// locks, no state.
#pragma once

#include <cstdint>

#include "qor/camera.h"

namespace camera {

// Bits per pixel in the frame buffer: 16 for RGB565 and "any" (delivered as RGB565), 24 for BGR24, 12 for NV12
// and NV21, 32 for BGRA32, and 4 for any other code.
int32_t cameraBitsPerPixel(int32_t pixelType);

// Bytes of one frame-buffer row of `width` pixels: a partial byte counts as a whole one.
int64_t cameraRowBytes(int32_t pixelType, int32_t width);

// Whether frames of the type can be converted to RGB565 (NV12, NV21, BGR24, BGRA32).
bool cameraIsConvertible(int32_t nativeFormat);

// The source bytes the conversion reads from a width x height frame with the front end's stride (0: none), or
// -1 for a type without a conversion, a size below 1 or a row step beyond 32 bits:
//   NV12, NV21  a Y plane of width x height bytes, then ceil(height / 2) chroma rows of width bytes;
//   BGR24       rows |stride| bytes apart when |stride| is at least 3 x width, else 3 x width apart
//               (a negative stride: bottom-up rows): (height - 1) row steps plus one row of 3 x width;
//   BGRA32      rows `stride` bytes apart when it is at least 4 x width, else packed.
int64_t cameraConvertedSourceBytes(int32_t nativeFormat, int32_t width, int32_t height, int32_t stride);

// Converts one frame into RGB565 rows of 2 x width bytes at `destination`. Each pixel is
// (R >> 3) << 11 | (G >> 2) << 5 | (B >> 3). YUV is ITU-R BT.601 video range in 10-bit fixed point; the chroma
// pair of a pixel is the one at its even column (an odd width's last column shares the pair before it). False,
// with nothing written, when the type has no conversion or `length` is below cameraConvertedSourceBytes.
bool cameraConvertFrame(int32_t nativeFormat, const uint8_t *source, int64_t length, int32_t width, int32_t height,
                        int32_t stride, uint8_t *destination);

// One pixel of BT.601 video-range YUV as 8-bit R, G and B (for the conversion and its tests).
void cameraYuvToRgb(int32_t y, int32_t u, int32_t v, uint8_t *r, uint8_t *g, uint8_t *b);

} // namespace camera
