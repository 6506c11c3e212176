// Pixel values of the surface pixel types and the copy of one surface buffer into another with a change of
// type, quarter turns and nearest-neighbour scaling. Pure code: no locks, no state.
#pragma once

#include <cstdint>

#include "qor/surface.h"

namespace qor {

constexpr int32_t kPixelOrderRedHigh = 0x400;
constexpr int32_t kPixelOrderBlueHigh = 0x800;

// The sixteen codes the surface device accepts.
bool pixelTypeIsKnown(int32_t type);

// Bits 4-6 of the type: 1 -> 1 byte, 2 -> 2, 3 -> 3, 4 -> 4, anything else 0.
int32_t pixelBytesPerPixel(int32_t type);

// Channel values are taken modulo 256. A type with neither order bit packs to 0.
uint32_t pixelPack(int32_t type, uint32_t r, uint32_t g, uint32_t b);

// Leaves the outputs unchanged for a type with neither order bit or an unknown layout.
void pixelUnpack(int32_t type, uint32_t value, uint8_t *r, uint8_t *g, uint8_t *b);

struct PixelRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Where the rectangle (x, y, width, height) of a W x H source lies after r quarter turns.
PixelRect pixelRotateRect(int32_t r, int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y, int32_t width,
                          int32_t height);

// Whole source into whole destination: a fast copy when one applies, else the general conversion.
void pixelConvertBuffer(const SurfaceBuffer &source, const SurfaceBuffer &destination, int32_t r);

// x = -1: the whole buffer. A zero width or height converts nothing. The rectangle is clipped to the source,
// and its rotated place to the destination, so that no pixel outside either buffer is touched.
void pixelConvertRect(const SurfaceBuffer &source, const SurfaceBuffer &destination, int32_t r, int32_t x, int32_t y,
                      int32_t width, int32_t height);

// The two paths on their own (for tests and benchmarks). pixelConvertFast returns false when none applies.
bool pixelConvertFast(const SurfaceBuffer &source, const SurfaceBuffer &destination, int32_t r);
void pixelConvertGeneral(const SurfaceBuffer &source, const SurfaceBuffer &destination, int32_t r);

// The instruction set of the conversion loops: AVX2 where the processor has it (chosen at the first
// conversion), the SSE2 baseline otherwise. Both give the same pixels; tests and benchmarks pick one.
enum class PixelIsa { Baseline, Avx2 };
bool pixelIsaAvailable(PixelIsa isa);
PixelIsa pixelCurrentIsa();
// Makes the set the one every later conversion uses; false (nothing changes) when this processor lacks it.
bool pixelSelectIsa(PixelIsa isa);

} // namespace qor
