// JPEG still images of the video device and the splash screens: decoded from memory with libjpeg, scaled with the
// device's bilinear filter into a rectangle of the application's surface, and presented.
#pragma once

#include <cstddef>
#include <cstdint>

// Limits of one decode: the row buffer, libjpeg's own working memory, and the scans of a progressive image.
constexpr uint64_t kJpegMaxRowBufferBytes = uint64_t(1) << 30;
constexpr long kJpegMaxWorkingMemory = 512L << 20;
constexpr int kJpegMaxScans = 500;

// A decoded image: width × height pixels of `components` bytes (always 3: red, green, blue), rows top first.
struct JpegPixels {
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
    uint8_t *rows = nullptr; // from qorMallocOS; null when the rows were not kept
};

// Decodes the whole image. With keepRows the pixels are kept (free them with jpegFreePixels). Returns 0 on success,
// 1 when the data is not a whole baseline or progressive JPEG of one or three components (grey images come out as
// RGB; CMYK and YCCK images, a corrupt or truncated stream and running out of memory fail).
int32_t jpegDecode(JpegPixels *image, const uint8_t *data, size_t size, bool keepRows);
void jpegFreePixels(JpegPixels *image);

// Decodes the whole image without keeping it and reports its size; false when the decode fails.
bool jpegGetImageSize(const uint8_t *data, size_t size, int32_t *width, int32_t *height);

// The draw's view of the application surface and rectangle (built for each draw).
struct SurfaceTarget {
    uint16_t *pixels16 = nullptr;
    uint32_t *pixels32 = nullptr;
    int32_t bytesPerPixel = 0;
    int32_t pitchPixels = 0;
    int32_t pixelType = 0;
    int32_t width = 0, height = 0;         // the rectangle
    int32_t firstColumn = 0, firstRow = 0; // the clip, inclusive
    int32_t endColumn = 0, endRow = 0;     // exclusive
    int32_t x = 0, y = 0;
};

// The target for a rectangle of a surface buffer; false for surfaces of 1 or 3 bytes a pixel (not drawn into).
bool jpegTargetForBuffer(SurfaceTarget *target, void *data, int32_t surfaceWidth, int32_t surfaceHeight, int32_t pitch,
                         int32_t pixelType, int32_t x, int32_t y, int32_t width, int32_t height);

// The bilinear draw (single precision, as the device has always drawn) of the image into the target's rectangle;
// nothing outside the clip is written.
void jpegScaleToSurface(const JpegPixels &image, const SurfaceTarget &target);

// Decode, draw into the application surface and present; a show that applied a pending surface change instead runs
// the round again on the new surface. Then the video-stopped callback; 0. A negative size or a failed decode: 1.
int32_t videoShowJpeg(const uint8_t *data, size_t size, int32_t x, int32_t y, int32_t width, int32_t height);
// Reads the file whole (through the file device) and shows it; an unreadable file records video error 6.
int32_t videoShowJpegFile(const char *path, int32_t x, int32_t y, int32_t width, int32_t height);
