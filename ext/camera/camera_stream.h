// The camera's frame pipeline: the extension's globals (CameraState, with the frame record the application's
// frame callback receives), and the process-wide stream state under the frame lock that lets one frame at a time
// travel from a front-end thread to the application.
//
// Who owns the frame buffer: the frame lock while a frame is copied or converted into it; then, from the moment
// the frame is queued until its completion runs (after the application's callbacks, or when the event is
// dropped), the application. The frame-free flag says which: while it is clear no frame is taken and nothing
// resets or frees the buffer; a stop that finds it clear leaves the reset to the completion.
#pragma once

#include <cstdint>

#include "core/ext/ext_registry.h"
#include "qor/camera.h"

namespace camera {

constexpr uint32_t kCameraHash = extNameHash("qorCamera");

// The extension's globals block, zeroed by the registry before the extension's start.
struct CameraState {
    uint8_t *scratch;         // in-place YUV conversions go through it
    qorCameraFrameData frame; // handed to the frame callback by pointer, never copied
    uint8_t converting;       // the application asked for any type and the front end delivers nativeFormat
    int32_t nativeFormat;     // what the front end delivers while converting
};

// The extension's start and stop: the globals become the stream's (frame-free set, not streaming); the stop
// takes them back, frees the scratch buffer and the frame buffer (a frame buffer still out with the application
// is freed when its completion runs).
void cameraStreamAttach(CameraState *state);
void cameraStreamDetach();

// What frames are taken as, set before each front-end start.
void cameraStreamConfigure(bool converting, int32_t nativeFormat);
// The front end answered true to a start with the type: the record takes the type and the start argument, and
// frames are taken from now on. A start with "any" itself delivers BGRA32 to convert.
void cameraStreamStarted(int32_t pixelType, int32_t startArgument);
// Frames are no longer taken (before a stop waits for the frame out).
void cameraStreamStopTaking();
bool cameraStreamFrameFree();
// After a stop's wait: the frame buffer is reset now, or by the completion of the frame still out.
void cameraStreamResetAfterStop();

// One frame from the front end (address null: convert the frame buffer's content in place). Called on
// front-end threads; never takes the API lock. `objectRotation` is the native-interface object's own.
void cameraOnFrame(const uint8_t *address, int32_t length, int32_t width, int32_t height, int32_t stride,
                   int32_t frameRotation, int32_t objectRotation);
// The completion of every frame event: the frame buffer is free again.
void cameraFrameConsumed(int32_t device, int32_t callbackId, void *payload, void *target, int32_t lastResult,
                         void *completionData);

// (frame rotation, device rotation, object rotation) as quarter turns 0-3.
int32_t cameraFrameRotation(int32_t objectRotation, int32_t deviceRotation, int32_t frameRotation);

} // namespace camera
