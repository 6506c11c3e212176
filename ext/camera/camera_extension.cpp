// The qorCamera extension's members, start and stop, and its row of the built-in extensions. Every member that
// needs the front end's camera goes through the service-call wrapper: without a camera object it returns its
// failure value, and a failed front-end call gives the failure value with error 6.
#include "ext/camera/camera_extension.h"

#include "core/api/api_clock.h"
#include "core/api/api_errors.h"
#include "core/device/device_properties.h"
#include "core/device/device_yield.h"
#include "core/ext/ext_builtin.h"
#include "core/ext/ext_entries.h"
#include "core/threads/thread_records.h"
#include "ext/camera/camera_stream.h"
#include "ext/service/service_call.h"

namespace camera {

namespace {

// Stop refuses this status, while start refuses the ones in statusIsBusy. A status of 2 is in
// neither group, so both a start and a stop get past their check.
constexpr int32_t kStatusIdle = 0;

// Null when the extension has no globals, so the entry points that use the state test for it
// before they go on.
CameraState *cameraState() { return static_cast<CameraState *>(extGlobalsByHash(kCameraHash)); }

void recordError(int32_t code) { errorRecord(kCameraHash, code, kSeverityNormal); }

bool statusIsBusy(int32_t status) { return status == 1 || status == 3 || status == 4; }

// A failed read throws, so 0 comes back only when the front end itself reported it. The exception
// ends the work inside the service-call wrapper, which turns it into the member's failure value.
int32_t readStatus(IFrontEndCamera &camera) {
    int32_t status = 0;
    rt::throwIfFailed(camera.GetProperty(QOR_CAMERA_PROPERTY_STATUS, &status));
    return status;
}

bool supports(IFrontEndCamera &camera, int32_t pixelType) {
    bool supported = false;
    rt::throwIfFailed(camera.IsPixelTypeSupported(pixelType, &supported));
    return supported;
}

// One start of the front end with one type: Prepare, the type checked (1001 when it is not there), Start.
bool frontEndStart(IFrontEndCamera &camera, int32_t first, int32_t pixelType, int32_t third) {
    // The type is checked only after Prepare, even when the caller has checked it before, as
    // negotiateStart does. The answer that counts is the one from the prepared camera.
    rt::throwIfFailed(camera.Prepare());
    if (!supports(camera, pixelType)) {
        recordError(QOR_CAMERA_ERROR_TYPE_UNSUPPORTED);
        return false;
    }
    bool started = false;
    rt::throwIfFailed(camera.Start(first, pixelType, third, &started));
    // The stream hears of a start only when the front end reports one. When Start succeeds as a
    // call but reports false, no error is recorded here, which negotiateStart tells apart from
    // 1001.
    if (started)
        cameraStreamStarted(pixelType, third);
    return started;
}

// "Any": RGB565 when the front end has it; else the first candidate it has and starts, converted. A candidate
// that fails for its type (1001) lets the next one try after a yield; any other failure ends the start.
bool negotiateStart(IFrontEndCamera &camera, int32_t first, int32_t third) {
    // No conversion is needed here, so the unconverted setup made by qorCameraStart stays in
    // force.
    if (supports(camera, QOR_CAMERA_PIXEL_RGB565))
        return frontEndStart(camera, first, QOR_CAMERA_PIXEL_RGB565, third);
    // Sets up conversion from the native format in case the front end has none of the candidates
    // and the loop configures nothing.
    cameraStreamConfigure(true, cameraState()->nativeFormat);
    for (int32_t candidate : kCameraCandidates) {
        if (!supports(camera, candidate))
            continue;
        // The stream must know the source format before the front end starts, so each candidate is
        // configured ahead of its own attempt.
        cameraStreamConfigure(true, candidate);
        if (frontEndStart(camera, first, candidate, third))
            return true;
        // Reading the slot also clears it, so the 1001 of a refused candidate does not linger
        // after a later one starts. A start reported as false without an error reads as something
        // other than 1001 and ends the search.
        if (errorGetAndClear(kCameraHash) != QOR_CAMERA_ERROR_TYPE_UNSUPPORTED)
            return false;
        qorDeviceYield(0);
    }
    // Reached when every candidate was unsupported or refused with 1001. The front end is asked
    // for its own choice, and frontEndStart records 1001 if it does not take that either.
    return frontEndStart(camera, first, QOR_CAMERA_PIXEL_ANY, third);
}

// While the main runs, the stop lets the frame out with the application complete, yielding 1 ms at a time, for
// at most kCameraStopWaitMs.
void waitForFrameOut() {
    if (!deviceMainRunning())
        return;
    // The deadline is fixed once, so time spent in yields counts towards it: a wait begun at 5000
    // ms ends by the first check at or after 6000 ms.
    const int64_t deadline = qorTimerGetMs() + kCameraStopWaitMs;
    while (!cameraStreamFrameFree() && qorTimerGetMs() < deadline) {
        qorDeviceYield(1);
        // A thread without a record sleeps as well, so the loop does not depend on the yield alone
        // for its pause.
        if (threadGetCurrentRecord() == nullptr)
            threadSleep(1);
    }
}

// Does nothing with the frame; it exists only to be registered by qorCameraInit and removed by
// qorCameraTerminate, which must name the same function.
int32_t frameReceiver(void *, void *) { return 0; }

} // namespace

void cameraOnStopped() {
    qorExtEnqueueCallback(static_cast<int32_t>(kCameraHash), QOR_CAMERA_CALLBACK_STOPPED, nullptr, 0, nullptr, false,
                          nullptr, nullptr);
}

void cameraSetError(int32_t code) { recordError(code); }

// Returns 0 on success and 1 when the globals or the front end's camera are missing. Both checks
// come before the stream is attached and the receiver registered, so a failed start has neither to
// undo.
int32_t qorCameraInit() {
    CameraState *state = cameraState();
    if (state == nullptr)
        return 1;
    state->frame.reserved = 0;
    state->frame.startArgument = 1;
    state->nativeFormat = QOR_CAMERA_PIXEL_NV12;
    if (!frontEndObject<IFrontEndCamera>())
        return 1;
    cameraStreamAttach(state);
    // Frame events always have a receiver on the thread that started the extension.
    qorExtRegisterCallback(static_cast<int32_t>(kCameraHash), QOR_CAMERA_CALLBACK_COUNT, QOR_CAMERA_CALLBACK_FRAME,
                           frameReceiver, nullptr, false);
    return 0;
}

void qorCameraTerminate() {
    // Stops first, while the stream is still attached, because the stop works through it. The
    // result is ignored: with an idle camera the stop just returns 1.
    qorCameraStop();
    qorExtUnregisterCallback(static_cast<int32_t>(kCameraHash), QOR_CAMERA_CALLBACK_COUNT, QOR_CAMERA_CALLBACK_FRAME,
                             frameReceiver, nullptr);
    cameraStreamDetach();
}

} // namespace camera

using namespace camera;

extern "C" {

int32_t qorCameraRegister(int32_t callbackId, qorCameraCallbackFn fn, void *userData) {
    return qorExtRegisterCallback(static_cast<int32_t>(kCameraHash), QOR_CAMERA_CALLBACK_COUNT, callbackId, fn,
                                  userData, false);
}

int32_t qorCameraUnregister(int32_t callbackId, qorCameraCallbackFn fn) {
    return qorExtUnregisterCallback(static_cast<int32_t>(kCameraHash), QOR_CAMERA_CALLBACK_COUNT, callbackId, fn,
                                    nullptr);
}

int32_t qorCameraReserved() { return 0; }

// Reading empties the slot, so a caller that needs the code twice must keep it.
int32_t qorCameraGetError() { return errorGetAndClear(kCameraHash); }

// A property whose real value is -1 looks the same as a failure by the return value alone.
int32_t qorCameraGetInt(int32_t property) {
    return service::serviceCall<IFrontEndCamera>(kCameraHash, int32_t{-1}, [property](IFrontEndCamera &camera) {
        int32_t value = 0;
        rt::throwIfFailed(camera.GetProperty(property, &value));
        return value;
    });
}

// Returns 0 when the front end accepts the value and 1 when it declines it or the call fails.
int32_t qorCameraSetInt(int32_t property, int32_t value) {
    return service::serviceCall<IFrontEndCamera>(kCameraHash, int32_t{1}, [=](IFrontEndCamera &camera) {
        bool accepted = false;
        rt::throwIfFailed(camera.SetProperty(property, value, &accepted));
        return accepted ? 0 : 1;
    });
}

bool qorCameraIsFormatSupported(int32_t pixelType) {
    // Answered without asking the front end, so it is true even with no camera; the actual type is
    // settled only at start.
    if (pixelType == QOR_CAMERA_PIXEL_ANY)
        return true;
    return service::serviceCall<IFrontEndCamera>(
        kCameraHash, false, [pixelType](IFrontEndCamera &camera) { return supports(camera, pixelType); });
}

int32_t qorCameraStart(int32_t first, int32_t pixelType, int32_t third) {
    // The work below reads the state without a further test, so it must exist here.
    if (cameraState() == nullptr)
        return 1;
    return service::serviceCall<IFrontEndCamera>(kCameraHash, int32_t{1}, [=](IFrontEndCamera &camera) {
        if (statusIsBusy(readStatus(camera))) {
            recordError(QOR_CAMERA_ERROR_BUSY);
            return 1;
        }
        // Clears any conversion left by an earlier "any" start. A type asked for by name is
        // delivered as it is; only negotiateStart turns conversion on.
        cameraStreamConfigure(false, cameraState()->nativeFormat);
        const bool started = pixelType == QOR_CAMERA_PIXEL_ANY ? negotiateStart(camera, first, third)
                                                               : frontEndStart(camera, first, pixelType, third);
        return started ? 0 : 1;
    });
}

int32_t qorCameraStop() {
    if (cameraState() == nullptr)
        return 1;
    return service::serviceCall<IFrontEndCamera>(kCameraHash, int32_t{1}, [](IFrontEndCamera &camera) {
        // An idle camera has nothing to stop and gives the same error code as a start on a busy
        // one.
        if (readStatus(camera) == kStatusIdle) {
            recordError(QOR_CAMERA_ERROR_BUSY);
            return 1;
        }
        // The order matters: taking ends before the front end is stopped, and the reset comes only
        // after the wait for the application's frame.
        cameraStreamStopTaking();
        bool stopped = false;
        rt::throwIfFailed(camera.Stop(&stopped));
        waitForFrameOut();
        cameraStreamResetAfterStop();
        // The wait and the reset run even when the front end reports that it did not stop, but
        // then no callback is queued and the result is 1.
        if (stopped)
            qorExtEnqueueCallback(static_cast<int32_t>(kCameraHash), QOR_CAMERA_CALLBACK_STOPPED, nullptr, 0, nullptr,
                                  false, nullptr, nullptr);
        return stopped ? 0 : 1;
    });
}

} // extern "C"

// The position of an entry is its identity, so new members must keep the existing order. The array
// has a fixed size: an extra entry does not compile, while a missing one leaves a null at the end.
void *const camera::kCameraMembers[QOR_CAMERA_MEMBER_COUNT] = {reinterpret_cast<void *>(&qorCameraRegister),
                                                               reinterpret_cast<void *>(&qorCameraUnregister),
                                                               reinterpret_cast<void *>(&qorCameraReserved),
                                                               reinterpret_cast<void *>(&qorCameraGetError),
                                                               reinterpret_cast<void *>(&qorCameraGetInt),
                                                               reinterpret_cast<void *>(&qorCameraSetInt),
                                                               reinterpret_cast<void *>(&qorCameraIsFormatSupported),
                                                               reinterpret_cast<void *>(&qorCameraStart),
                                                               reinterpret_cast<void *>(&qorCameraStop)};

// The qorCamera row of the built-in extensions.
namespace {
const intptr_t kCameraFlags[QOR_CAMERA_MEMBER_COUNT] = {};
} // namespace
// The extern gives the constant external linkage, which a const at namespace scope lacks by
// default. The size must be that of the type cameraState() casts the globals to.
extern const ExtBuiltInRow kCameraExtension{
    "qorCamera",  nullptr,       kCameraMembers,     QOR_CAMERA_MEMBER_COUNT,
    kCameraFlags, qorCameraInit, qorCameraTerminate, static_cast<int32_t>(sizeof(CameraState))};
