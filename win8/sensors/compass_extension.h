// The compass, a built-in extension under two names ("qorCompass", "Compass"): the application starts and stops
// it and polls the heading. The runtime subscribes to the system's compass itself, through one process-wide
// handler object, and turns every reading into a heading record rotated to the application's view, as the
// accelerometer's readings are.
#pragma once

#include <cstdint>

#include "core/ext/ext_builtin.h"
#include "qor/sensors.h"

// The extension's globals (24 bytes registered).
struct CompassState {
    qorCompassHeadingData heading;
    uint8_t started;
};
constexpr int32_t kCompassGlobalsSize = 24;
static_assert(sizeof(CompassState) <= kCompassGlobalsSize);

// The record of a reading: heading in degrees (true north when the reading has it), r the quarter turns of the
// view. False for a heading that is not a finite number (the reading is ignored).
bool compassHeadingRecord(double heading, int32_t r, qorCompassHeadingData *out);

// Init: the availability check, and the globals block the members use from now until a term (the block found
// through the first name's hash; a second init keeps the block the first attached). 1 without a compass.
int32_t qorCompassInit();
// Term: unsubscribes and lets go of the block; no reading writes into it afterwards.
void qorCompassTerminate();

// The handler's steps. The check caches the system's default compass (a failing lookup counts as none); subscribe
// is 0 on success, 1 without a sensor, 2 when a platform call failed; unsubscribe ignores failures.
bool compassCheckSensor();
int32_t compassSubscribe();
void compassUnsubscribe();

// Tests: whether a sensor is cached and subscribed; forgetting the cached sensor (as a new library load would).
bool compassSubscribed();
void compassForgetSensor();

extern "C" {
int32_t qorCompassStart();
void qorCompassStop();
int32_t qorCompassGetHeading();
int32_t qorCompassGetHeadingData(qorCompassHeadingData *out);
}

extern const ExtBuiltInRow kCompassExtension;
