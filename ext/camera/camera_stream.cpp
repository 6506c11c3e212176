// The camera's frame pipeline: frames from front-end threads into the frame buffer, one in flight, and the
// buffer's reset when the stream stops.
#include "ext/camera/camera_stream.h"

#include <climits>
#include <cstring>
#include <mutex>

#include "core/api/api_errors.h"
#include "core/device/device_properties.h"
#include "core/ext/ext_entries.h"
#include "ext/camera/camera_pixels.h"

namespace camera {

namespace {

// Process-wide, for the life of the process: a front-end thread may push a frame while the extension stops.
struct Stream {
    std::mutex lock;              // the frame lock; guards every field below and the globals' frame buffer
    CameraState *state = nullptr; // the globals while the extension runs
    bool frameFree = true;        // no frame is out with the application
    bool streaming = false;       // frames are taken: set by a start the front end accepted, cleared by a stop
    bool resetPending = false;    // a stop found a frame out: its completion resets the frame buffer
    void *orphanBuffer = nullptr; // the extension stopped with a frame out: its completion frees this
};

Stream &stream() {
    static Stream *s = new Stream;
    return *s;
}

// The record's reset (under the frame lock).
void resetFrameBuffer(CameraState &state) {
    qorCameraFrameData &frame = state.frame;
    frame.pixelType = QOR_CAMERA_PIXEL_RGB565;
    frame.startArgument = 0;
    frame.width = 0;
    frame.height = 0;
    frame.pitch = 0;
    qorExtFreeOS(frame.data);
    frame.data = nullptr;
}

// A frame buffer of width x height pixels of the type (under the frame lock); false when it cannot be had.
bool setupFrameBuffer(CameraState &state, int32_t pixelType, int32_t width, int32_t height) {
    qorCameraFrameData &frame = state.frame;
    void *block = frame.data;
    frame.data = nullptr;
    resetFrameBuffer(state);
    const int64_t pitch = cameraRowBytes(pixelType, width);
    const int64_t bytes = pitch * height;
    void *resized = bytes <= INT32_MAX ? qorExtReallocOS(block, static_cast<int32_t>(bytes), false) : nullptr;
    if (resized == nullptr) {
        qorExtFreeOS(block);
        return false;
    }
    frame.data = resized;
    frame.width = width;
    frame.height = height;
    frame.pixelType = pixelType;
    frame.pitch = static_cast<int32_t>(pitch);
    return true;
}

// Steps 2 to 5 of a frame under the frame lock: false when the frame is dropped.
bool takeFrame(CameraState &state, const uint8_t *address, int32_t length, int32_t width, int32_t height,
               int32_t stride, int32_t frameRotation, int32_t objectRotation) {
    qorCameraFrameData &frame = state.frame;
    frame.rotation = cameraFrameRotation(objectRotation, deviceGetSurfaceRotation(), frameRotation);
    // A buffer of another size, or of the same size for a type with other rows (a start with another type
    // after the front end stopped by itself), is made again.
    const int32_t bufferType = state.converting ? QOR_CAMERA_PIXEL_ANY : frame.pixelType;
    const bool resized = width != frame.width || height != frame.height || frame.data == nullptr ||
                         frame.pitch != cameraRowBytes(bufferType, width);
    if (resized && !setupFrameBuffer(state, bufferType, width, height))
        return false;
    const int64_t bufferBytes = int64_t(frame.pitch) * frame.height;
    if (state.converting == 0) {
        if (address == nullptr)
            return false;
        std::memcpy(frame.data, address, static_cast<size_t>(length < bufferBytes ? length : bufferBytes));
        return true;
    }
    auto *buffer = static_cast<uint8_t *>(frame.data);
    if (address != nullptr) {
        if (!cameraConvertFrame(state.nativeFormat, address, length, width, height, stride, buffer))
            return false;
    } else {
        // In place: only YUV fits in the RGB565 buffer it becomes, and only a buffer that holds a frame already.
        const bool yuv = state.nativeFormat == QOR_CAMERA_PIXEL_NV12 || state.nativeFormat == QOR_CAMERA_PIXEL_NV21;
        if (!yuv || resized)
            return false;
        auto *scratch =
            static_cast<uint8_t *>(qorExtReallocOS(state.scratch, static_cast<int32_t>(bufferBytes), false));
        if (scratch == nullptr)
            return false;
        state.scratch = scratch;
        const int64_t available = length < bufferBytes ? length : bufferBytes;
        if (!cameraConvertFrame(state.nativeFormat, buffer, available, width, height, 0, scratch))
            return false;
        std::memcpy(buffer, scratch, static_cast<size_t>(bufferBytes));
    }
    frame.pixelType = QOR_CAMERA_PIXEL_ANY;
    return true;
}

} // namespace

int32_t cameraFrameRotation(int32_t objectRotation, int32_t deviceRotation, int32_t frameRotation) {
    const int64_t turns = int64_t(objectRotation) + deviceRotation - frameRotation;
    return static_cast<int32_t>(((turns % 4) + 4) % 4);
}

void cameraStreamAttach(CameraState *state) {
    Stream &s = stream();
    std::lock_guard guard(s.lock);
    s.state = state;
    s.streaming = false;
    s.resetPending = false;
}

void cameraStreamDetach() {
    Stream &s = stream();
    std::lock_guard guard(s.lock);
    CameraState *state = s.state;
    s.state = nullptr;
    s.streaming = false;
    s.resetPending = false;
    if (state == nullptr)
        return;
    qorExtFreeOS(state->scratch);
    state->scratch = nullptr;
    if (s.frameFree) {
        qorExtFreeOS(state->frame.data);
    } else {
        qorExtFreeOS(s.orphanBuffer);
        s.orphanBuffer = state->frame.data;
    }
    state->frame.data = nullptr;
}

void cameraStreamConfigure(bool converting, int32_t nativeFormat) {
    Stream &s = stream();
    std::lock_guard guard(s.lock);
    if (s.state == nullptr)
        return;
    s.state->converting = converting ? 1 : 0;
    s.state->nativeFormat = nativeFormat;
}

void cameraStreamStarted(int32_t pixelType, int32_t startArgument) {
    Stream &s = stream();
    std::lock_guard guard(s.lock);
    if (s.state == nullptr)
        return;
    s.state->frame.pixelType = pixelType;
    s.state->frame.startArgument = startArgument;
    if (pixelType == QOR_CAMERA_PIXEL_ANY)
        s.state->nativeFormat = QOR_CAMERA_PIXEL_BGRA32;
    s.streaming = true;
}

void cameraStreamStopTaking() {
    Stream &s = stream();
    std::lock_guard guard(s.lock);
    s.streaming = false;
}

bool cameraStreamFrameFree() {
    Stream &s = stream();
    std::lock_guard guard(s.lock);
    return s.frameFree;
}

void cameraStreamResetAfterStop() {
    Stream &s = stream();
    std::lock_guard guard(s.lock);
    if (s.state == nullptr)
        return;
    if (!s.frameFree) {
        s.resetPending = true;
        return;
    }
    resetFrameBuffer(*s.state);
    s.state->frame.stopCleared = 0;
}

void cameraOnFrame(const uint8_t *address, int32_t length, int32_t width, int32_t height, int32_t stride,
                   int32_t frameRotation, int32_t objectRotation) {
    if (length < 0 || width < 1 || height < 1)
        return;
    Stream &s = stream();
    qorCameraFrameData *record = nullptr;
    {
        std::lock_guard guard(s.lock);
        if (s.state == nullptr || !s.streaming || !s.frameFree)
            return;
        s.frameFree = false;
        if (!takeFrame(*s.state, address, length, width, height, stride, frameRotation, objectRotation)) {
            s.frameFree = true;
            return;
        }
        record = &s.state->frame;
    }
    // Queued outside the frame lock: an event that reaches no one runs its completion at once, which takes it.
    // The record is handed over as it is (a payload of size 0 is not copied).
    qorExtEnqueueCallback(static_cast<int32_t>(kCameraHash), QOR_CAMERA_CALLBACK_FRAME, record, 0, nullptr, false,
                          cameraFrameConsumed, nullptr);
}

void cameraFrameConsumed(int32_t, int32_t, void *, void *, int32_t, void *) {
    Stream &s = stream();
    std::lock_guard guard(s.lock);
    s.frameFree = true;
    qorExtFreeOS(s.orphanBuffer);
    s.orphanBuffer = nullptr;
    if (s.resetPending && s.state != nullptr) {
        resetFrameBuffer(*s.state);
        s.state->frame.stopCleared = 0;
    }
    s.resetPending = false;
}

} // namespace camera
