// Device properties of the device core (device 0): fixed values of the runtime and values asked of the
// front end's device object, the language table, the keep-display-awake request and the small operations
// other modules use.
#pragma once

#include <cstdint>

#include "core/events/event_callbacks.h"
#include "qor/device.h"

inline constexpr int32_t kArchitectureX86 = 9;
inline constexpr int32_t kRuntimeVersionCode = 0x42700; // 4.39.0
inline constexpr int kDevicePropertyTextSize = 64;

const char *deviceArchitectureName(int32_t code);
int32_t deviceLanguageCode(const char *code);
// Quarter turns by which pointer, accelerometer and compass input is turned (0 while no surface is up).
int32_t deviceGetSurfaceRotation();

// What the device properties ask of the display, handed in by the runtime's side of the renderer when the library
// loads: the input rotation, and the renderer's Direct3D feature level (QOR_DEVICE_INT_DX_FEATURE_LEVEL; 91 without a
// mode).
struct DeviceDisplayQueries {
    int32_t (*inputRotation)();
    int32_t (*dxFeatureLevel)();
};
void deviceSetDisplayQueries(const DeviceDisplayQueries *queries);
// The keyboard's abstract-key lookup (the real key of the first pair of an abstract code, 0 when there is none),
// handed in by the keyboard module's start and taken back (null) by its stop. QOR_DEVICE_INT_BACK_KEY_LEFT asks it;
// while none is set the property reads 0.
using DeviceAbstractKeyLookup = int32_t (*)(int32_t abstractCode);
void deviceSetAbstractKeyLookup(DeviceAbstractKeyLookup lookup);
bool deviceAppVersionAtLeast(int32_t major, int32_t minor);
// Where QOR_DEVICE_STRING_HOST_NAME comes from: handed in by the sockets device at its start and
// taken back (null) at its stop; without one the property is empty.
using DeviceHostNameSource = const char *(*)();
void deviceSetHostNameSource(DeviceHostNameSource source);
bool deviceMainRunning();

// Releases the keep-display-awake request (the yield's device poll calls it once the request is old).
void deviceKeepAwakeRelease();
// The device-core stop: an active request is released.
void deviceKeepAwakeStop();

extern "C" {
void qorDeviceKeepDisplayAwake();
int32_t qorDeviceGetInt(int32_t property);
const char *qorDeviceGetString(int32_t property);
int32_t qorDeviceRegister(int32_t callbackId, CallbackFunction fn, void *userData);
int32_t qorDeviceSetInt(int32_t property, int32_t value);
int32_t qorDeviceUnregister(int32_t callbackId, CallbackFunction fn);
}
