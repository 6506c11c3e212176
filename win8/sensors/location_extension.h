// Location, a built-in extension under two names ("qorLocation", "Location"): the application starts position
// updates, reads the last fix or gets each one through the extension's callback 0. The runtime drives the
// system's geolocation service itself, through one process-wide handler object; the service object is made,
// configured, subscribed and closed on the front end's UI thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ext/ext_builtin.h"
#include "qor/sensors.h"

// The extension's globals (792 bytes), in their documented order.
struct LocationState {
    qorLocationPosition position;
    uint8_t fix; // a position has arrived
    qorLocationCourse course;
    qorLocationExtendedData extended;
    int32_t type; // 0, or 5 once a fix has arrived
    uint8_t started;
};
constexpr int32_t kLocationGlobalsSize = 792;
static_assert(sizeof(qorLocationPosition) == 48 && sizeof(qorLocationCourse) == 48 &&
              sizeof(qorLocationExtendedData) == 680);
static_assert(sizeof(LocationState) == kLocationGlobalsSize && offsetof(LocationState, course) == 56 &&
              offsetof(LocationState, extended) == 104 && offsetof(LocationState, type) == 784);

constexpr int32_t kLocationTypeFix = 5;

// Init: the block the members use from now until a term (found through the first name's hash; a second init
// keeps the block the first attached), with its markers reset. Term: clears fix and lets go of the block;
// position updates go on (the service object stays), but do nothing until an init attaches a block again.
int32_t qorLocationInit();
void qorLocationTerminate();

// The bodies run on the UI thread. Start: 1 when a service object is held afterwards, 2 when none could be made,
// 3 when a platform call failed (what was made is released). Stop: 1 when no object is held afterwards, 3 when a
// platform call failed and the object is still held.
int32_t locationStartOnUIThread();
int32_t locationStopOnUIThread();

struct IPositionChangedEventArgs;
// One position update, as the service's thread delivers it: read into a local record, stored into the attached
// block and posted as callback 0 under the location lock; dropped when a platform call fails or no block is
// attached.
void locationOnPositionChanged(IPositionChangedEventArgs *args);

// Tests: whether the handler holds a service object.
bool locationHoldsService();

extern "C" {
int32_t qorLocationRegister(int32_t callbackId, qorLocationCallback fn, void *userData);
int32_t qorLocationUnregister(int32_t callbackId, qorLocationCallback fn);
int32_t qorLocationReserved();
int32_t qorLocationGetError();
int32_t qorLocationStart();
int32_t qorLocationStop();
int32_t qorLocationGet(qorLocationPosition *out);
int32_t qorLocationGetInt(int32_t property);
int32_t qorLocationGetExtendedData(qorLocationExtendedData *out);
int32_t qorLocationGetCourse(qorLocationCourse *out);
}

extern const ExtBuiltInRow kLocationExtension;
