/* The camera and camera-capture extensions as the application sees them: the camera's pixel codes, the frame
   record its frame callback receives, the capture buffer, the member order of both function tables and the
   members' signatures. Fetch a table with qorExtGetFunctions("qorCamera", ...) or ("qorCameraCapture", ...),
   giving QOR_CAMERA_MEMBER_COUNT (or QOR_CAMERA_CAPTURE_MEMBER_COUNT) times the pointer size as the length.
   Pointer fields are pointer-sized, so on this platform the records are wider than their 32-bit originals; the
   integer fields keep their order. */
#ifndef QOR_CAMERA_H
#define QOR_CAMERA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The camera's own pixel codes. They are not the surface's: 1093 is 24-bit B, G, R here. */
typedef enum qorCameraPixelType {
    QOR_CAMERA_PIXEL_RGB565 = 1058, /* 16 bits: red in the top five, the surface's RGB565 */
    QOR_CAMERA_PIXEL_BGR24 = 1093,  /* three bytes per pixel: B, G, R */
    QOR_CAMERA_PIXEL_NV21 = 4097,   /* YUV 4:2:0: a Y plane, then one V, U pair per two by two pixels */
    QOR_CAMERA_PIXEL_NV12 = 4098,   /* YUV 4:2:0: a Y plane, then one U, V pair per two by two pixels */
    QOR_CAMERA_PIXEL_BGRA32 = 4099, /* four bytes per pixel: B, G, R, A */
    QOR_CAMERA_PIXEL_ANY = 0xABCD   /* the runtime picks a type the front end has and delivers RGB565 */
} qorCameraPixelType;

/* Callback ids of qorCameraRegister. */
enum {
    QOR_CAMERA_CALLBACK_STOPPED = 0, /* no data */
    QOR_CAMERA_CALLBACK_FRAME = 1,   /* a qorCameraFrameData*; no further frame arrives until the callback returns */
    QOR_CAMERA_CALLBACK_COUNT = 2
};

/* Error codes of qorCameraGetError beyond the common ones (6: the front end failed). */
enum {
    QOR_CAMERA_ERROR_TYPE_UNSUPPORTED = 1001, /* the front end cannot deliver the pixel type asked for */
    QOR_CAMERA_ERROR_BUSY = 1002              /* a start while streaming, or a stop while idle */
};

/* Front-end property 1 is the camera's status: 0 idle; 1, 3 and 4 busy. */
enum { QOR_CAMERA_PROPERTY_STATUS = 1 };

/* The frame the frame callback receives: it stays the runtime's, valid until the callback returns. */
typedef struct qorCameraFrameData {
    void *data;            /* the first row */
    int32_t width;         /* pixels */
    int32_t height;        /* pixels */
    int32_t pitch;         /* bytes from one row to the next */
    int32_t pixelType;     /* the type started with; QOR_CAMERA_PIXEL_ANY for converted RGB565 frames */
    int32_t rotation;      /* quarter turns, 0-3, by which the picture is to be turned for the display */
    int32_t stopCleared;   /* 0 after each stop */
    int32_t reserved;      /* 0 */
    int32_t startArgument; /* the third argument of the last start; 0 once the frame buffer has been reset */
} qorCameraFrameData;

/* The members of qorCamera, in table order. */
enum {
    QOR_CAMERA_MEMBER_REGISTER = 0,
    QOR_CAMERA_MEMBER_UNREGISTER = 1,
    QOR_CAMERA_MEMBER_RESERVED = 2,
    QOR_CAMERA_MEMBER_GET_ERROR = 3,
    QOR_CAMERA_MEMBER_GET_INT = 4,
    QOR_CAMERA_MEMBER_SET_INT = 5,
    QOR_CAMERA_MEMBER_IS_FORMAT_SUPPORTED = 6,
    QOR_CAMERA_MEMBER_START = 7,
    QOR_CAMERA_MEMBER_STOP = 8,
    QOR_CAMERA_MEMBER_COUNT = 9
};

typedef int32_t (*qorCameraCallbackFn)(void *systemData, void *userData);
typedef int32_t (*qorCameraRegisterFn)(int32_t callbackId, qorCameraCallbackFn fn, void *userData);
typedef int32_t (*qorCameraUnregisterFn)(int32_t callbackId, qorCameraCallbackFn fn);
typedef int32_t (*qorCameraReservedFn)(void);
typedef int32_t (*qorCameraGetErrorFn)(void);
typedef int32_t (*qorCameraGetIntFn)(int32_t property);                               /* -1 without a camera */
typedef int32_t (*qorCameraSetIntFn)(int32_t property, int32_t value);                /* 0 when accepted */
typedef uint8_t (*qorCameraIsFormatSupportedFn)(int32_t pixelType);                   /* a bool: 1 or 0 */
typedef int32_t (*qorCameraStartFn)(int32_t first, int32_t pixelType, int32_t third); /* 0 when streaming */
typedef int32_t (*qorCameraStopFn)(void);                                             /* 0 when stopped */

/* A captured picture: made by qorCameraCaptureToBuffer, freed by qorCameraCaptureReleaseBuffer. */
typedef struct qorCameraCaptureBuffer {
    int32_t format; /* the format asked for */
    void *data;     /* the bytes (a block of one byte when the capture had none) */
    int32_t length; /* bytes at data */
} qorCameraCaptureBuffer;

/* The capture formats the front end takes; their meaning is the front end's. */
enum { QOR_CAMERA_CAPTURE_FORMAT_1 = 1, QOR_CAMERA_CAPTURE_FORMAT_2 = 2, QOR_CAMERA_CAPTURE_FORMAT_4 = 4 };

/* Error code of qorCameraCaptureGetError beyond the common ones (1 bad argument, 6 front end failed, 8 out of
   memory). */
enum { QOR_CAMERA_CAPTURE_ERROR_FAILED = 1001 };

/* The members of qorCameraCapture, in table order. */
enum {
    QOR_CAMERA_CAPTURE_MEMBER_RESERVED = 0,
    QOR_CAMERA_CAPTURE_MEMBER_GET_ERROR = 1,
    QOR_CAMERA_CAPTURE_MEMBER_IS_FORMAT_SUPPORTED = 2,
    QOR_CAMERA_CAPTURE_MEMBER_TO_FILE = 3,
    QOR_CAMERA_CAPTURE_MEMBER_TO_BUFFER = 4,
    QOR_CAMERA_CAPTURE_MEMBER_RELEASE_BUFFER = 5,
    QOR_CAMERA_CAPTURE_MEMBER_COUNT = 6
};

typedef int32_t (*qorCameraCaptureReservedFn)(void);
typedef int32_t (*qorCameraCaptureGetErrorFn)(void);
typedef uint8_t (*qorCameraCaptureIsFormatSupportedFn)(int32_t format);
/* The path as UTF-8, cut to length - 1 bytes at a character boundary and terminated; a cut path still
   succeeds (0). */
typedef int32_t (*qorCameraCaptureToFileFn)(char *buffer, int32_t length, int32_t format);
typedef qorCameraCaptureBuffer *(*qorCameraCaptureToBufferFn)(int32_t format); /* null on failure */
typedef int32_t (*qorCameraCaptureReleaseBufferFn)(qorCameraCaptureBuffer *buffer);

#ifdef __cplusplus
}
#endif

#endif
