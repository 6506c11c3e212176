// The qorCameraCapture extension: one still picture through the front end's own capture user interface, as a
// file path or as a block of bytes the application releases.
#pragma once

#include <cstdint>

#include "core/ext/ext_registry.h"
#include "qor/camera.h"

namespace camera_capture {

constexpr uint32_t kCameraCaptureHash = extNameHash("qorCameraCapture");

// The extension keeps nothing between calls; its globals block is one unused byte.
struct CameraCaptureState {
    uint8_t unused;
};

extern void *const kCameraCaptureMembers[QOR_CAMERA_CAPTURE_MEMBER_COUNT];

// 1 (unavailable) when no capture object is registered.
int32_t qorCameraCaptureInit();
void qorCameraCaptureTerminate();

} // namespace camera_capture

extern "C" {
int32_t qorCameraCaptureReserved();
int32_t qorCameraCaptureGetError();
bool qorCameraCaptureIsFormatSupported(int32_t format);
int32_t qorCameraCaptureToFile(char *buffer, int32_t length, int32_t format);
qorCameraCaptureBuffer *qorCameraCaptureToBuffer(int32_t format);
int32_t qorCameraCaptureReleaseBuffer(qorCameraCaptureBuffer *buffer);
}
