// The accelerometer device (device 25): three filtered values the application polls. The front end's
// accelerometer object (IFrontEndAccelerometer) is started and stopped by the application and pushes each reading
// through qorAccelerometerNativeInterface (bridge/sensor_classes); every reading goes through the filter (shift,
// rotation to the application's view, scale, flips, damping) into the state the getters read.
#pragma once

#include <atomic>
#include <cstdint>

#include "qor/sensors.h"

// The module's state (block 27). Readings and rotation changes come on front-end threads while application
// threads read and start and stop: every field is atomic; the three axes are stored one by one.
struct AccelerometerState {
    std::atomic<int32_t> x, y, z;
    std::atomic<uint8_t> flipX, flipY, flipZ;
    std::atomic<int32_t> damping;  // 0-99
    std::atomic<int32_t> scale;    // percent; 0: unscaled
    std::atomic<int32_t> rotation; // quarter turns
    std::atomic<uint8_t> started;
};

// The shifts one native-interface object adds to its readings: zero, except for the object that received the
// first reading in the process, which takes the configured AccelShiftX/Y/Z.
struct AccelerometerShift {
    std::atomic<int32_t> x{0}, y{0}, z{0};
};

// Read-only view for tests.
const AccelerometerState &accelerometerState();

// The module's start and stop (the module table's record kAccelerometerModule). The start claims the block
// (keeping a claimed block's values), needs a front-end object and a system accelerometer, and reads the
// settings with the current values as defaults; it may run twice (the surface's settings step runs it early).
int32_t accelerometerStart();
void accelerometerStop();

// One reading through the filter into the state.
void accelerometerOnReading(AccelerometerShift &shift, int32_t x, int32_t y, int32_t z);
// Replaces the rotation field.
void accelerometerSetRotation(int32_t quarterTurns);
// The rotation field, 0 while the block is not claimed (the compass turns its readings by it too).
int32_t accelerometerRotation();

// The filter itself, steps 2-6: the reading with the object's shift added, turned by r quarter turns, scaled,
// flipped and damped against the previous values. 32-bit wrap-around throughout.
struct AccelerometerFilter {
    int32_t shiftX, shiftY, shiftZ;
    int32_t r; // 0-3
    int32_t scale, damping;
    bool flipX, flipY, flipZ;
};
struct AccelerometerValues {
    int32_t x, y, z;
};
AccelerometerValues accelerometerFilter(const AccelerometerFilter &f, AccelerometerValues previous,
                                        AccelerometerValues reading);

// Tests: the next reading is the first in the process again (it takes the configured shifts).
void accelerometerForgetFirstReading();

extern "C" {
int32_t qorAccelerometerGetInt(int32_t property); // 372
int32_t qorAccelerometerGetX();                   // 373
int32_t qorAccelerometerGetY();                   // 374
int32_t qorAccelerometerGetZ();                   // 375
int32_t qorAccelerometerStart();                  // 376
void qorAccelerometerStop();                      // 377
}
