/* The surface device's properties (device 2) as the application sees them: the numbers that qorSurfaceGetInt takes.

   Written by scripts/gen-property-names.py from win8/surface/surface_property_list.h: change the list and run
   the script rather than editing this file. */
#ifndef QOR_SURFACE_PROPERTIES_H
#define QOR_SURFACE_PROPERTIES_H

/* qorSurfaceGetInt properties; qorSurfaceSetInt sets only QOR_SURFACE_INT_ORIENTATION_LOCK (0-4). */
enum {
    /* The application surface's width in pixels. */
    QOR_SURFACE_INT_WIDTH = 0,
    /* The application surface's height in pixels. */
    QOR_SURFACE_INT_HEIGHT = 1,
    /* Bytes from one row of the application surface to the next. */
    QOR_SURFACE_INT_PITCH = 2,
    /* The application surface's pixel type (a qorSurfacePixelType). */
    QOR_SURFACE_INT_PIXEL_TYPE = 3,
    /* The device buffer's width in pixels. */
    QOR_SURFACE_INT_DEVICE_WIDTH = 4,
    /* The device buffer's height in pixels. */
    QOR_SURFACE_INT_DEVICE_HEIGHT = 5,
    /* The device buffer's pixel type. */
    QOR_SURFACE_INT_DEVICE_PIXEL_TYPE = 6,
    /* Bytes from one row of the device buffer to the next. */
    QOR_SURFACE_INT_DEVICE_PITCH = 7,
    /* The blit direction qorSurfaceSetup was given (0-3 quarter turns from the device's, 4 the device's own). */
    QOR_SURFACE_INT_BLIT_DIRECTION = 8,
    /* The number of displays: 1. */
    QOR_SURFACE_INT_DISPLAY_COUNT = 10,
    /* The device's rotation in quarter turns. */
    QOR_SURFACE_INT_DEVICE_ROTATION = 11,
    /* The device buffer's width rounded up to the next size of the display size table. */
    QOR_SURFACE_INT_DISPLAY_WIDTH = 12,
    /* The device buffer's height rounded up to the next size of the display size table. */
    QOR_SURFACE_INT_DISPLAY_HEIGHT = 13,
    /* The orientation lock: 0 free, 1 portrait, 2 landscape, 3 fixed portrait, 4 fixed landscape. The one property
       qorSurfaceSetInt sets. */
    QOR_SURFACE_INT_ORIENTATION_LOCK = 14
};

#endif /* QOR_SURFACE_PROPERTIES_H */
