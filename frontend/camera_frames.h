// Frames a scripted camera delivers: the formats by their script names, the size of a frame, and colour bars
// drawn in any of the camera's formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frontend {

// "NV12" 4098, "NV21" 4097, "BGR24" 1093, "BGRA" 4099, "565" 1058 (case does not matter).
bool parseCameraFormat(const std::string &word, int32_t *code);
std::string cameraFormatName(int32_t code);

// How a frame lies in memory. A negative stride (BGR24 only) stores the rows bottom-up: the lowest address holds
// the bottom row, |stride| bytes apart.
struct CameraFrameLayout {
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0; // 0: the packed row of the format (the width for NV12 and NV21)
};

// The packed row: width for NV12 and NV21, 3 x width for BGR24, 4 x width for BGRA, 2 x width for 565.
int32_t cameraPackedRow(int32_t format, int32_t width);
// The stride the layout uses (its own, or the packed row when it gives 0).
int32_t cameraStride(const CameraFrameLayout &layout);
// Whether the layout is one the camera can draw: a known format, a size of at least 1x1, and a row step of at
// least the packed row (YUV frames take no other stride than their width).
bool cameraLayoutValid(const CameraFrameLayout &layout, std::string *error);
// Bytes of one frame: the Y plane and ceil(height / 2) chroma rows for YUV, |stride| x height for the others.
int64_t cameraFrameBytes(const CameraFrameLayout &layout);

// The colour of column x of the bars: eight vertical bars of white, yellow, cyan, green, magenta, red, blue and
// black, left to right.
void cameraBarColour(int32_t x, int32_t width, uint8_t rgb[3]);
// The bars as one frame of the layout. YUV is BT.601 video range; each chroma pair is the colour of the
// top-left pixel of its two by two block. Padding bytes are 0.
std::vector<uint8_t> cameraBars(const CameraFrameLayout &layout);

} // namespace frontend
