// On-screen text of the debug device: a 6 x 7 pixel font drawn into the application's surface.
#pragma once

#include <cstdint>

inline constexpr int kDebugGlyphCount = 128;
inline constexpr int kDebugGlyphRows = 7;
inline constexpr int kDebugTabCells = 32;

// The application's surface as the on-screen text draws into it.
struct DebugTextSurface {
    void *pixels;
    int32_t width, height, pitch, bytesPerPixel;
};
// Handed in by the surface module when it starts and taken back when it stops; without it nothing is drawn.
struct DebugTextTarget {
    bool (*surface)(DebugTextSurface *out); // false when there is no surface to draw in
    uint32_t (*convertRGB)(int32_t r, int32_t g, int32_t b);
};
void debugSetTextTarget(const DebugTextTarget *target);

extern "C" void qorDebugPrintOnScreen(int32_t x, int32_t y, const char *text, uint8_t wrap); // 418
