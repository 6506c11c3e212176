/* Streams the front end's camera as RGB565 (any type, converted by the runtime) and draws each frame it gets
 * into its surface, showing three; then takes one picture into a file and one into a buffer, and releases no
 * record and a record without data (both must fail with error 1). It writes what it got into ram://camera.txt
 * and the buffer's bytes into ram://capture.bin. Without a camera or a capture object the report says so and
 * the rest goes on. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/camera.h"
#include "qor/entries.h"
#include "qor/surface.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

static const qorPlatformFunctionTable *T;

static void *g_camera[QOR_CAMERA_MEMBER_COUNT];
static void *g_capture[QOR_CAMERA_CAPTURE_MEMBER_COUNT];

/* Written by the frame callback, which runs on the main thread inside its yields. */
static int g_framesDrawn;
static qorCameraFrameData g_last;

static uint32_t rgb(int r, int g, int b) {
    return QOR_CALL(T, 1, qorSurfaceConvertRGBFn, qorSurfaceConvertRGB, r, g, b);
}

static int32_t onFrame(void *systemData, void *userData) {
    const qorCameraFrameData *frame = (const qorCameraFrameData *)systemData;
    (void)userData;
    g_last = *frame;
    const int32_t width = QOR_CALL(T, 1, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_WIDTH);
    const int32_t height = QOR_CALL(T, 1, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_HEIGHT);
    const int32_t pitch = QOR_CALL(T, 1, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_PITCH);
    const int32_t bytes = (QOR_CALL(T, 1, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_PIXEL_TYPE) >> 4) & 7;
    unsigned char *pixels = (unsigned char *)QOR_CALL(T, 1, qorSurfacePtrFn, qorSurfacePtr);
    if (pixels == NULL || frame->data == NULL || bytes < 1 || bytes > 4)
        return 0;
    for (int32_t y = 0; y < height && y < frame->height; ++y) {
        const uint16_t *in = (const uint16_t *)((const unsigned char *)frame->data + (size_t)y * (size_t)frame->pitch);
        unsigned char *out = pixels + (size_t)y * (size_t)pitch;
        for (int32_t x = 0; x < width && x < frame->width; ++x) {
            const uint16_t v = in[x];
            const uint32_t c = rgb((v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3);
            for (int32_t k = 0; k < bytes; ++k)
                out[x * bytes + k] = (unsigned char)(c >> (8 * k));
        }
    }
    ++g_framesDrawn;
    return 0;
}

static void writeFile(const char *path, const void *data, int32_t length) {
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, path, "wb");
    if (h == 0)
        return;
    if (length > 0)
        QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, data, 1, length, h);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
}

static int cameraRun(char *report, size_t size) {
    if (QOR_CALL(T, 1, qorExtGetFunctionsFn, qorExtGetFunctions, "qorCamera", g_camera, (int32_t)sizeof g_camera) != 0)
        return snprintf(report, size, "camera=unavailable\n");
    ((qorCameraRegisterFn)g_camera[QOR_CAMERA_MEMBER_REGISTER])(QOR_CAMERA_CALLBACK_FRAME, onFrame, NULL);
    const int32_t start = ((qorCameraStartFn)g_camera[QOR_CAMERA_MEMBER_START])(0, QOR_CAMERA_PIXEL_ANY, 1);
    int shown = 0;
    int drawnShown = 0;
    /* Yields of 10 ms or more always wait (shorter ones right after a yield return at once). */
    for (int tries = 0; start == 0 && shown < 3 && tries < 2000; ++tries) {
        QOR_CALL(T, 1, qorDeviceYieldFn, qorDeviceYield, 10);
        /* A show that applies a size change skips its frame: such a frame is drawn again. */
        if (g_framesDrawn > drawnShown && QOR_CALL(T, 0, qorSurfaceShowFn, qorSurfaceShow) == 0) {
            drawnShown = g_framesDrawn;
            ++shown;
        }
    }
    const int32_t stop = ((qorCameraStopFn)g_camera[QOR_CAMERA_MEMBER_STOP])();
    const int32_t error = ((qorCameraGetErrorFn)g_camera[QOR_CAMERA_MEMBER_GET_ERROR])();
    return snprintf(report, size, "camera start=%d shown=%d type=%d width=%d height=%d pitch=%d stop=%d error=%d\n",
                    start, shown, g_last.pixelType, g_last.width, g_last.height, g_last.pitch, stop, error);
}

static int captureRun(char *report, size_t size) {
    if (QOR_CALL(T, 1, qorExtGetFunctionsFn, qorExtGetFunctions, "qorCameraCapture", g_capture,
                 (int32_t)sizeof g_capture) != 0)
        return snprintf(report, size, "capture=unavailable\n");
    char path[256] = "";
    const int32_t toFile = ((qorCameraCaptureToFileFn)g_capture[QOR_CAMERA_CAPTURE_MEMBER_TO_FILE])(
        path, (int32_t)sizeof path, QOR_CAMERA_CAPTURE_FORMAT_1);
    qorCameraCaptureBuffer *buffer =
        ((qorCameraCaptureToBufferFn)g_capture[QOR_CAMERA_CAPTURE_MEMBER_TO_BUFFER])(QOR_CAMERA_CAPTURE_FORMAT_2);
    int32_t format = -1, length = -1, release = -1;
    if (buffer != NULL) {
        format = buffer->format;
        length = buffer->length;
        writeFile("ram://capture.bin", buffer->data, buffer->length);
        release = ((qorCameraCaptureReleaseBufferFn)g_capture[QOR_CAMERA_CAPTURE_MEMBER_RELEASE_BUFFER])(buffer);
    }
    const int32_t error = ((qorCameraCaptureGetErrorFn)g_capture[QOR_CAMERA_CAPTURE_MEMBER_GET_ERROR])();
    /* Releasing no record, and a record without data, both fail with error 1. */
    qorCameraCaptureReleaseBufferFn releaseFn =
        (qorCameraCaptureReleaseBufferFn)g_capture[QOR_CAMERA_CAPTURE_MEMBER_RELEASE_BUFFER];
    qorCameraCaptureGetErrorFn errorFn = (qorCameraCaptureGetErrorFn)g_capture[QOR_CAMERA_CAPTURE_MEMBER_GET_ERROR];
    const int32_t nullRelease = releaseFn(NULL);
    const int32_t nullError = errorFn();
    qorCameraCaptureBuffer empty = {QOR_CAMERA_CAPTURE_FORMAT_1, NULL, 0};
    const int32_t emptyRelease = releaseFn(&empty);
    const int32_t emptyError = errorFn();
    return snprintf(report, size,
                    "capture file=%d path=%s buffer=%d format=%d length=%d release=%d error=%d\n"
                    "release null=%d error=%d, no data=%d error=%d\n",
                    toFile, path, buffer != NULL ? 0 : 1, format, length, release, error, nullRelease, nullError,
                    emptyRelease, emptyError);
}

const char *_TzAppEntry(const void *argument) {
    if (argument != NULL) {
        T = (const qorPlatformFunctionTable *)argument;
        return NULL;
    }
    char report[1024];
    int n = cameraRun(report, sizeof report);
    if (n < 0 || (size_t)n >= sizeof report)
        n = 0;
    int m = captureRun(report + n, sizeof report - (size_t)n);
    if (m > 0)
        n += m;
    writeFile("ram://camera.txt", report, (int32_t)strlen(report));
    return NULL;
}
