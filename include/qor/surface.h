/* Records of the surface device as the application sees them. Pointer fields are pointer-sized, so on this
   platform the records are wider than their 32-bit originals; the integer fields keep their order. */
#ifndef QOR_SURFACE_H
#define QOR_SURFACE_H

#include <stdint.h>

#include "qor/surface_properties.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel type codes: channel order (0x400 red high, 0x800 blue high) | size field in bits 4-6 | layout 1-7. */
typedef enum qorSurfacePixelType {
    QOR_SURFACE_PIXEL_TYPE_RGB444 = 0x421,
    QOR_SURFACE_PIXEL_TYPE_RGB565 = 0x422,
    QOR_SURFACE_PIXEL_TYPE_XRGB1555 = 0x423,
    QOR_SURFACE_PIXEL_TYPE_RGB5551 = 0x426,
    QOR_SURFACE_PIXEL_TYPE_RGB888 = 0x435,
    QOR_SURFACE_PIXEL_TYPE_XRGB6666 = 0x444,
    QOR_SURFACE_PIXEL_TYPE_XRGB8888 = 0x445,
    QOR_SURFACE_PIXEL_TYPE_RGBX8888 = 0x447,
    QOR_SURFACE_PIXEL_TYPE_BGR444 = 0x821,
    QOR_SURFACE_PIXEL_TYPE_BGR565 = 0x822,
    QOR_SURFACE_PIXEL_TYPE_XBGR1555 = 0x823,
    QOR_SURFACE_PIXEL_TYPE_BGR5551 = 0x826,
    QOR_SURFACE_PIXEL_TYPE_BGR888 = 0x835,
    QOR_SURFACE_PIXEL_TYPE_XBGR6666 = 0x844,
    QOR_SURFACE_PIXEL_TYPE_XBGR8888 = 0x845,
    QOR_SURFACE_PIXEL_TYPE_BGRX8888 = 0x847,
} qorSurfacePixelType;

typedef struct SurfaceBuffer {
    int32_t width;     /* pixels */
    int32_t height;    /* pixels */
    int32_t pitch;     /* bytes from one row to the next */
    int32_t pixelType; /* a qorSurfacePixelType code */
    void *data;        /* first row */
} SurfaceBuffer;

/* Payload of surface callback 1. */
typedef struct qorSurfaceChangeInfo {
    uint8_t orientationChanged;
    int32_t width;
    int32_t height;
    int32_t deviceRotation;
    int32_t pitch;
} qorSurfaceChangeInfo;

/* Payload of surface callback 0. */
typedef struct qorSurfaceBlitInfo {
    SurfaceBuffer source;
    SurfaceBuffer destination;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t reserved;
} qorSurfaceBlitInfo;

/* Signatures of the surface entries, for the call glue. */
typedef uint32_t (*qorSurfaceConvertRGBFn)(int32_t r, int32_t g, int32_t b);
typedef int32_t (*qorSurfaceGetIntFn)(int32_t property);
typedef void (*qorSurfaceInvalidateRegionFn)(int32_t x, int32_t y, int32_t width, int32_t height);
typedef void *(*qorSurfacePtrFn)(void);
typedef int32_t (*qorSurfaceSelectDisplayFn)(int32_t index);
typedef int32_t (*qorSurfaceSetIntFn)(int32_t property, int32_t value);
typedef int32_t (*qorSurfaceSetupFn)(int32_t type, int32_t pitch, void *buffer, int32_t direction);
typedef int32_t (*qorSurfaceShowFn)(void);
typedef int32_t (*qorSurfaceRegisterFn)(int32_t callbackId, int32_t (*fn)(void *systemData, void *userData),
                                        void *userData);

#ifdef __cplusplus
}
#endif

#endif
