// The pointer's coordinate steps in wrapping 32-bit arithmetic: sums, differences, shifts and products are done on
// unsigned values and read back as signed, and the one quotient that overflows (INT_MIN / -1) is INT_MIN, as the
// wrap-around gives it.
#include "win8/input/pointer_mapping.h"

#include <climits>

namespace {

int32_t add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int32_t shl12(int32_t a) { return int32_t(uint32_t(a) << 12); }
// Truncates toward zero; b is never 0 here.
int32_t div(int32_t a, int32_t b) {
    if (b == -1)
        return a == INT_MIN ? INT_MIN : -a;
    return a / b;
}
int32_t quarterTurns(int32_t r) { return int32_t(uint32_t(r) & 3u); }

constexpr int32_t kUnit = 4096;

} // namespace

PointerPoint pointerTurnByWindow(PointerPoint p, int32_t degrees, int32_t windowWidth, int32_t windowHeight) {
    switch (degrees) {
    case 90:
        return {p.y, sub(windowWidth, p.x)};
    case 180:
        return {sub(windowWidth, p.x), sub(windowHeight, p.y)};
    case 270:
        return {sub(windowHeight, p.y), p.x};
    default:
        return p;
    }
}

PointerPoint pointerCapToDevice(PointerPoint p, int32_t deviceWidth, int32_t deviceHeight) {
    if (deviceWidth > 0 && p.x >= deviceWidth)
        p.x = deviceWidth - 1;
    if (deviceHeight > 0 && p.y >= deviceHeight)
        p.y = deviceHeight - 1;
    return p;
}

PointerPoint pointerMapByInputRotation(PointerPoint p, int32_t r, int32_t deviceWidth, int32_t deviceHeight) {
    const int32_t right = sub(deviceWidth, 1), bottom = sub(deviceHeight, 1);
    switch (quarterTurns(r)) {
    case 1:
        return {p.y, sub(right, p.x)};
    case 2:
        return {sub(right, p.x), sub(bottom, p.y)};
    case 3:
        return {sub(bottom, p.y), p.x};
    default:
        return p;
    }
}

bool pointerApplyCustomMapping(PointerPoint *p, const PointerCustomMapping &m, int32_t d, int32_t deviceWidth,
                               int32_t deviceHeight) {
    if (m.inputWidth == 0 || m.inputHeight == 0 || deviceWidth == 0 || deviceHeight == 0)
        return false;
    // 1. The device rotation.
    PointerPoint uv;
    switch (d) {
    case 1:
        uv = {sub(deviceWidth, p->y), p->x};
        break;
    case 2:
        uv = {sub(deviceWidth, p->x), sub(deviceHeight, p->y)};
        break;
    case 3:
        uv = {p->y, sub(deviceHeight, p->x)};
        break;
    default:
        uv = *p;
        break;
    }
    // 2. Normalised to 1/4096 of the input area, in device terms.
    const int32_t nx = div(shl12(div(shl12(sub(uv.x, m.originX)), m.inputWidth)), deviceWidth);
    const int32_t ny = div(shl12(div(shl12(sub(uv.y, m.originY)), m.inputHeight)), deviceHeight);
    // 3. The mapping's own rotation on top of the device's.
    PointerPoint n;
    switch (quarterTurns(add(m.rotation, d))) {
    case 1:
        n = {ny, sub(kUnit, nx)};
        break;
    case 2:
        n = {sub(kUnit, nx), sub(kUnit, ny)};
        break;
    case 3:
        n = {sub(kUnit, ny), nx};
        break;
    default:
        n = {nx, ny};
        break;
    }
    // 4. Scaled to the output size, the product first.
    *p = {mul(n.x, m.outputWidth) / kUnit, mul(n.y, m.outputHeight) / kUnit};
    return true;
}
