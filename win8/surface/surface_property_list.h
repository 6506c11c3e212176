// The surface device's properties, one row each: the numbers qorSurfaceGetInt answers and what answers them. From
// these rows come the application's names (include/qor/surface_properties.h, written by
// scripts/gen-property-names.py), the entry's dispatch and the tests' tables.
//   QOR_SURFACE_INT(id, NAME, source)    QOR_SURFACE_INT_<NAME> = id, answered by the expression source
//   QOR_SURFACE_INT_UNNAMED(id, source)  a number answered without a name (a fixed value)
// A source is read inside the entry, where `a` is the application's surface and `d` the device buffer. Numbers
// without a row read -1 with error 1. Define the macros you need before including this file (the others expand to
// nothing); it undefines them afterwards.

#ifndef QOR_SURFACE_INT
#define QOR_SURFACE_INT(id, Name, source)
#endif
#ifndef QOR_SURFACE_INT_UNNAMED
#define QOR_SURFACE_INT_UNNAMED(id, source)
#endif

// clang-format off

// The application surface's width in pixels.
QOR_SURFACE_INT(0, WIDTH, a.width)
// The application surface's height in pixels.
QOR_SURFACE_INT(1, HEIGHT, a.height)
// Bytes from one row of the application surface to the next.
QOR_SURFACE_INT(2, PITCH, a.pitch)
// The application surface's pixel type (a qorSurfacePixelType).
QOR_SURFACE_INT(3, PIXEL_TYPE, a.pixelType)
// The device buffer's width in pixels.
QOR_SURFACE_INT(4, DEVICE_WIDTH, d.width)
// The device buffer's height in pixels.
QOR_SURFACE_INT(5, DEVICE_HEIGHT, d.height)
// The device buffer's pixel type.
QOR_SURFACE_INT(6, DEVICE_PIXEL_TYPE, d.pixelType)
// Bytes from one row of the device buffer to the next.
QOR_SURFACE_INT(7, DEVICE_PITCH, d.pitch)
// The blit direction qorSurfaceSetup was given (0-3 quarter turns from the device's, 4 the device's own).
QOR_SURFACE_INT(8, BLIT_DIRECTION, gS.blitDirection)
QOR_SURFACE_INT_UNNAMED(9, 0)
// The number of displays: 1.
QOR_SURFACE_INT(10, DISPLAY_COUNT, kSurfaceDisplayCount)
// The device's rotation in quarter turns.
QOR_SURFACE_INT(11, DEVICE_ROTATION, gS.deviceRotation)
// The device buffer's width rounded up to the next size of the display size table.
QOR_SURFACE_INT(12, DISPLAY_WIDTH, displaySizeRoundUp(d.width))
// The device buffer's height rounded up to the next size of the display size table.
QOR_SURFACE_INT(13, DISPLAY_HEIGHT, displaySizeRoundUp(d.height))
// The orientation lock: 0 free, 1 portrait, 2 landscape, 3 fixed portrait, 4 fixed landscape. The one property
// qorSurfaceSetInt sets.
QOR_SURFACE_INT(14, ORIENTATION_LOCK, gS.orientationLock)
QOR_SURFACE_INT_UNNAMED(15, 0)

// clang-format on

#undef QOR_SURFACE_INT
#undef QOR_SURFACE_INT_UNNAMED
