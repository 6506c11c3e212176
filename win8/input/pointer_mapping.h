// The coordinate steps a pointer or touch position goes through, as pure functions: the front end's window turn,
// the cap to the device buffer, the device mapping by the input rotation and the application's custom mapping.
// Positions and sizes are signed 32-bit values with two's-complement wrap-around: any input gives a defined
// result, as the 32-bit arithmetic of the steps does.
#pragma once

#include <cstdint>

struct PointerPoint {
    int32_t x;
    int32_t y;
    friend bool operator==(const PointerPoint &, const PointerPoint &) = default;
};

// The renderer's rotation in degrees against its window: 90 gives (y, Ww - x), 180 (Ww - x, Wh - y), 270
// (Wh - y, x); any other value leaves the point.
PointerPoint pointerTurnByWindow(PointerPoint p, int32_t degrees, int32_t windowWidth, int32_t windowHeight);

// A coordinate at or beyond the device buffer's width (height) becomes width - 1 (height - 1). A dimension of 0 or
// less (no device buffer) caps nothing.
PointerPoint pointerCapToDevice(PointerPoint p, int32_t deviceWidth, int32_t deviceHeight);

// The input rotation r (quarter turns, taken modulo 4): 1 gives (y, Dw - 1 - x), 2 (Dw - 1 - x, Dh - 1 - y),
// 3 (Dh - 1 - y, x); 0 leaves the point.
PointerPoint pointerMapByInputRotation(PointerPoint p, int32_t r, int32_t deviceWidth, int32_t deviceHeight);

// The custom mapping's properties (pointer properties 6-12).
struct PointerCustomMapping {
    int32_t rotation; // quarter turns
    int32_t originX, originY;
    int32_t outputWidth, outputHeight;
    int32_t inputWidth, inputHeight;
};

// Turns by the device rotation d, normalises to 0..4096 against the mapping's origin and input size and the device
// size, turns by (mapping rotation + d) and scales to the output size. False, and the point unchanged, while a
// divisor (input width or height, device width or height) is 0.
bool pointerApplyCustomMapping(PointerPoint *p, const PointerCustomMapping &mapping, int32_t deviceRotation,
                               int32_t deviceWidth, int32_t deviceHeight);
