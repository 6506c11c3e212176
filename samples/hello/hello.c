/* The smallest application binary: it exports the entry and the framework version it was built with. The
 * runtime calls the entry twice: first with the platform function table (a null result means the binary
 * accepts it), then to run the application's main, which fills its surface with one colour and shows it. */
#include <stddef.h>
#include <stdint.h>

#include "qor/call.h"
#include "qor/surface.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

static const qorPlatformFunctionTable* g_table;

static void drawFrame(void) {
    const int32_t width = QOR_CALL(g_table, 1, qorSurfaceGetIntFn, qorSurfaceGetInt, 0);
    const int32_t height = QOR_CALL(g_table, 1, qorSurfaceGetIntFn, qorSurfaceGetInt, 1);
    const int32_t pitch = QOR_CALL(g_table, 1, qorSurfaceGetIntFn, qorSurfaceGetInt, 2);
    const uint32_t colour = QOR_CALL(g_table, 1, qorSurfaceConvertRGBFn, qorSurfaceConvertRGB, 32, 96, 160);
    unsigned char* pixels = (unsigned char*)QOR_CALL(g_table, 1, qorSurfacePtrFn, qorSurfacePtr);
    if (pixels == NULL || width <= 0 || height <= 0) return;
    for (int32_t y = 0; y < height; ++y) {
        uint16_t* row = (uint16_t*)(pixels + (size_t)y * (size_t)pitch);
        for (int32_t x = 0; x < width; ++x) row[x] = (uint16_t)colour;
    }
    /* A show that applies a size change skips the frame: draw again into the new surface. */
    if (QOR_CALL(g_table, 0, qorSurfaceShowFn, qorSurfaceShow) != 0) drawFrame();
}

const char* _TzAppEntry(const void* argument) {
    if (!g_table) {
        g_table = (const qorPlatformFunctionTable*)argument;
        return NULL;
    }
    drawFrame();
    return NULL;
}
