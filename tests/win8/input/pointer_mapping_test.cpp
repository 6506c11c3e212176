// The pointer's coordinate steps against values worked out by hand: the window turn and the device mapping on the
// corners of a window and a device buffer of different, non-square sizes (where Ww - x and Dw - 1 - x differ), both
// in turn for every pair of rotations, and the custom mapping including wrap-around and zero divisors.
#include "win8/input/pointer_mapping.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

constexpr int32_t kWw = 640, kWh = 360; // the renderer's window
constexpr int32_t kDw = 400, kDh = 300; // the device buffer

struct StepCase {
    int32_t turn; // degrees for the window turn, quarter turns for the device mapping
    PointerPoint in, out;
};

TEST(PointerWindowTurn, CornersAgainstTheWindowSize) {
    const StepCase cases[] = {
        {0, {0, 0}, {0, 0}},     {0, {639, 359}, {639, 359}}, {90, {0, 0}, {0, 640}},    {90, {639, 359}, {359, 1}},
        {90, {639, 0}, {0, 1}},  {180, {0, 0}, {640, 360}},   {180, {639, 359}, {1, 1}}, {270, {0, 0}, {360, 0}},
        {270, {0, 359}, {1, 0}}, {270, {639, 359}, {1, 639}}, {45, {3, 4}, {3, 4}},      {-90, {3, 4}, {3, 4}},
    };
    for (const StepCase &c : cases)
        EXPECT_EQ(pointerTurnByWindow(c.in, c.turn, kWw, kWh), c.out) << c.turn << " " << c.in.x << "," << c.in.y;
}

TEST(PointerDeviceMapping, CornersAgainstTheDeviceSize) {
    const StepCase cases[] = {
        {0, {0, 0}, {0, 0}},       {1, {0, 0}, {0, 399}},   {1, {399, 299}, {299, 0}}, {1, {399, 0}, {0, 0}},
        {2, {0, 0}, {399, 299}},   {2, {399, 299}, {0, 0}}, {3, {0, 0}, {299, 0}},     {3, {0, 299}, {0, 0}},
        {3, {399, 299}, {0, 399}}, {5, {0, 0}, {0, 399}},   {-1, {0, 0}, {299, 0}},    {4, {7, 8}, {7, 8}},
    };
    for (const StepCase &c : cases)
        EXPECT_EQ(pointerMapByInputRotation(c.in, c.turn, kDw, kDh), c.out) << c.turn << " " << c.in.x << "," << c.in.y;
}

TEST(PointerTurns, EveryWindowRotationWithEveryInputRotation) {
    // (10, 20) in the window; then each input rotation on what the window turn gave.
    struct Case {
        int32_t degrees;
        PointerPoint byQuarterTurn[4];
    } cases[] = {
        {0, {{10, 20}, {20, 389}, {389, 279}, {279, 10}}},
        {90, {{20, 630}, {630, 379}, {379, -331}, {-331, 20}}},
        {180, {{630, 340}, {340, -231}, {-231, -41}, {-41, 630}}},
        {270, {{340, 10}, {10, 59}, {59, 289}, {289, 340}}},
    };
    for (const Case &c : cases)
        for (int32_t r = 0; r < 4; ++r)
            EXPECT_EQ(pointerMapByInputRotation(pointerTurnByWindow({10, 20}, c.degrees, kWw, kWh), r, kDw, kDh),
                      c.byQuarterTurn[r])
                << c.degrees << " degrees, " << r << " quarter turns";
}

TEST(PointerCap, OnlyCoordinatesAtOrBeyondTheDeviceSize) {
    EXPECT_EQ(pointerCapToDevice({400, 300}, kDw, kDh), (PointerPoint{399, 299}));
    EXPECT_EQ(pointerCapToDevice({399, 299}, kDw, kDh), (PointerPoint{399, 299}));
    EXPECT_EQ(pointerCapToDevice({INT_MAX, -5}, kDw, kDh), (PointerPoint{399, -5}));
    EXPECT_EQ(pointerCapToDevice({500, 500}, 0, 0), (PointerPoint{500, 500})) << "no device buffer caps nothing";
}

struct CustomCase {
    PointerPoint in;
    PointerCustomMapping mapping; // rotation, origin x, y, output width, height, input width, height
    int32_t d, dw, dh;
    PointerPoint out;
};

TEST(PointerCustomMapping, RowsWorkedOutByHand) {
    const CustomCase cases[] = {
        // nx = ((100 << 12) / 400 << 12) / 400 = 10485, ny = ((150 << 12) / 300 << 12) / 300 = 27962; then
        // 10485 * 800 / 4096 and 27962 * 600 / 4096.
        {{100, 150}, {0, 0, 0, 800, 600, 400, 300}, 0, 400, 300, {2047, 4095}},
        // The device rotation turns first ((400 - 30, 10)), then counts in the mapping's turn (0 + 1); a
        // negative origin; the negative product truncates toward zero.
        {{10, 30}, {0, -50, -20, 100, 100, 200, 100}, 1, 400, 300, {409, -2050}},
        {{10, 30}, {2, 5, 7, 640, 480, 320, 240}, 2, 320, 240, {7807, 6927}},
        {{200, 100}, {3, 0, 0, 1000, 1000, 50, 60}, 3, 320, 240, {-24599, -10375}},
        // 32-bit wrap-around throughout, INT_MIN / -1 included.
        {{INT_MAX, INT_MIN}, {0, -1, 1, INT_MAX, INT_MIN, 1, 1}, 0, 1, 1, {0, 0}},
        {{524288, 0}, {0, 0, 0, 4096, 4096, -1, 1}, 0, 7, 7, {0, 0}},
        {{INT_MIN, 5}, {5, INT_MAX, 0, 3, 3, -1, -1}, 0, -1, -1, {61440, -12285}},
    };
    for (const CustomCase &c : cases) {
        PointerPoint p = c.in;
        EXPECT_TRUE(pointerApplyCustomMapping(&p, c.mapping, c.d, c.dw, c.dh));
        EXPECT_EQ(p, c.out) << c.in.x << "," << c.in.y << " d=" << c.d;
    }
}

TEST(PointerCustomMapping, AZeroDivisorSkipsTheMapping) {
    const PointerCustomMapping full{0, 0, 0, 100, 100, 10, 10};
    struct Case {
        PointerCustomMapping mapping;
        int32_t dw, dh;
    } cases[] = {
        {{0, 0, 0, 100, 100, 0, 10}, 400, 300},
        {{0, 0, 0, 100, 100, 10, 0}, 400, 300},
        {full, 0, 300},
        {full, 400, 0},
    };
    for (const Case &c : cases) {
        PointerPoint p{5, 6};
        EXPECT_FALSE(pointerApplyCustomMapping(&p, c.mapping, 0, c.dw, c.dh));
        EXPECT_EQ(p, (PointerPoint{5, 6}));
    }
}

} // namespace
