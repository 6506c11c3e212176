// The qorCamera extension: the application streams the front end's camera preview, as delivered or converted
// to RGB565, one frame at a time. The members' table, its start and stop, and the pieces the runtime class
// qorCameraNative calls.
#pragma once

#include <cstdint>

#include "qor/camera.h"

namespace camera {

// The candidates tried, in order, when the application asks for any type and the front end has no RGB565.
inline constexpr int32_t kCameraCandidates[] = {QOR_CAMERA_PIXEL_BGRA32, QOR_CAMERA_PIXEL_BGR24, QOR_CAMERA_PIXEL_NV21,
                                                QOR_CAMERA_PIXEL_NV12};
// How long a stop waits for the frame out with the application, while the main runs.
inline constexpr int32_t kCameraStopWaitMs = 1000;

// The member table in its order, for the extension registry.
extern void *const kCameraMembers[QOR_CAMERA_MEMBER_COUNT];

int32_t qorCameraInit();
void qorCameraTerminate();

// qorCameraNative's other pushes: the stopped callback, and an error on the calling thread's slot.
void cameraOnStopped();
void cameraSetError(int32_t code);

} // namespace camera

extern "C" {
int32_t qorCameraRegister(int32_t callbackId, qorCameraCallbackFn fn, void *userData);
int32_t qorCameraUnregister(int32_t callbackId, qorCameraCallbackFn fn);
int32_t qorCameraReserved();
int32_t qorCameraGetError();
int32_t qorCameraGetInt(int32_t property);
int32_t qorCameraSetInt(int32_t property, int32_t value);
bool qorCameraIsFormatSupported(int32_t pixelType);
int32_t qorCameraStart(int32_t first, int32_t pixelType, int32_t third);
int32_t qorCameraStop();
}
