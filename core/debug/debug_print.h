// On-screen text of the debug device: a 6 x 7 pixel font drawn into the application's surface.
#pragma once

#include <cstdint>

inline constexpr int kDebugGlyphCount = 128;
inline constexpr int kDebugGlyphRows = 7;
inline constexpr int kDebugTabCells = 32;

extern "C" void qorDebugPrintOnScreen(int32_t x, int32_t y, const char *text, uint8_t wrap); // 418
