/* Shows a few frames of four coloured quadrants (red, green / blue, white) in the app surface's own pixel type,
 * so a test can compare what reached the panel. */
#include <stddef.h>
#include <stdint.h>

#include "qor/call.h"
#include "qor/surface.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

static const qorPlatformFunctionTable *g_table;

static uint32_t rgb(int r, int g, int b) {
    return QOR_CALL(g_table, 1, qorSurfaceConvertRGBFn, qorSurfaceConvertRGB, r, g, b);
}

static int drawAndShow(void) {
    const int32_t width = QOR_CALL(g_table, 1, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_WIDTH);
    const int32_t height = QOR_CALL(g_table, 1, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_HEIGHT);
    const int32_t pitch = QOR_CALL(g_table, 1, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_PITCH);
    const int32_t type = QOR_CALL(g_table, 1, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_PIXEL_TYPE);
    const int32_t bytes = ((type >> 4) & 7);
    const uint32_t colours[4] = {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255), rgb(255, 255, 255)};
    unsigned char *pixels = (unsigned char *)QOR_CALL(g_table, 1, qorSurfacePtrFn, qorSurfacePtr);
    if (pixels == NULL || width <= 0 || height <= 0 || bytes < 1 || bytes > 4)
        return 0;
    for (int32_t y = 0; y < height; ++y) {
        unsigned char *row = pixels + (size_t)y * (size_t)pitch;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t c = colours[(y >= height / 2) * 2 + (x >= width / 2)];
            for (int32_t k = 0; k < bytes; ++k)
                row[x * bytes + k] = (unsigned char)(c >> (8 * k));
        }
    }
    return QOR_CALL(g_table, 0, qorSurfaceShowFn, qorSurfaceShow);
}

const char *_TzAppEntry(const void *argument) {
    if (!g_table) {
        g_table = (const qorPlatformFunctionTable *)argument;
        return NULL;
    }
    /* A show that applies a size change skips its frame; three frames are shown in all. */
    for (int shown = 0, tries = 0; shown < 3 && tries < 10; ++tries)
        if (drawAndShow() == 0)
            ++shown;
    return NULL;
}
