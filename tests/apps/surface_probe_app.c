/* Reports what the start-up's surface and display settings gave the application, then shows frames drawn in the
 * device buffer's own format and orientation. One line goes to ram://log.txt:
 *   lock=L area=A areaq=Q class=C separate=S heap=I:Z
 * L: surface property 14; A, Q: [QOR] DispArea and DispAreaQ; C: [PROBE] Class (set by conditional sections of
 * the package's texts, "-" when none applies); S: 1 when the blit callback's source and destination differ; I, Z:
 * the index and size of the main thread's game heap (memory properties 0 and 1). The
 * frames are four quadrants (red, green / blue, white), as the frames application draws them.
 * SURFACE_PROBE_REQUEUE: the first run (no ram://queued yet) queues this binary again with a text that sets
 * DispFixRot=2 and DoubleBuffer=1 appended to the configuration. */
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/entries.h"
#include "qor/memory_properties.h"
#include "qor/surface.h"

#include "app_support.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

typedef int32_t (*memoryGetIntFn)(int32_t property);

static int g_blits;
static int g_separate;

static int32_t onBlit(void *systemData, void *userData) {
    const qorSurfaceBlitInfo *info = (const qorSurfaceBlitInfo *)systemData;
    (void)userData;
    ++g_blits;
    if (info->source.data != info->destination.data)
        g_separate = 1;
    return 0; /* the runtime copies the frame */
}

static int32_t surfaceInt(int32_t property) { return QOR_CALL(T, 1, qorSurfaceGetIntFn, qorSurfaceGetInt, property); }

static uint32_t rgb(int r, int g, int b) {
    return QOR_CALL(T, 1, qorSurfaceConvertRGBFn, qorSurfaceConvertRGB, r, g, b);
}

static int drawAndShow(void) {
    const int32_t width = surfaceInt(0), height = surfaceInt(1), pitch = surfaceInt(2), type = surfaceInt(3);
    const int32_t bytes = (type >> 4) & 7;
    const uint32_t colours[4] = {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255), rgb(255, 255, 255)};
    unsigned char *pixels = (unsigned char *)QOR_CALL(T, 1, qorSurfacePtrFn, qorSurfacePtr);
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
    return QOR_CALL(T, 0, qorSurfaceShowFn, qorSurfaceShow);
}

static void logLine(const char *text) {
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "ram://log.txt", "a");
    if (h == 0)
        return;
    QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, text, 1, (int32_t)strlen(text), h);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
}

static void runMain(void) {
    int32_t area = -1, areaq = -1;
    char cls[256] = "-";
    QOR_CALL(T, 1, qorConfigGetIntFn, qorConfigGetInt, "QOR", "DispArea", &area);
    QOR_CALL(T, 1, qorConfigGetIntFn, qorConfigGetInt, "QOR", "DispAreaQ", &areaq);
    QOR_CALL(T, 1, qorConfigGetStringFn, qorConfigGetString, "PROBE", "Class", cls);
    const int32_t lock = surfaceInt(14);
    /* No buffer, the device's pixel type, no turn: drawn straight into the device buffer unless double buffered. */
    QOR_CALL(T, 1, qorSurfaceSetupFn, qorSurfaceSetup, surfaceInt(6), 0, NULL, 0);
    QOR_CALL(T, 1, qorSurfaceRegisterFn, qorSurfaceRegister, 0, onBlit, NULL);
    for (int shown = 0, tries = 0; shown < 3 && tries < 10; ++tries)
        if (drawAndShow() == 0)
            ++shown;
    char line[512];
    snprintf(line, sizeof line, "lock=%d area=%d areaq=%d class=%s separate=%d heap=%d:%d\n", lock, area, areaq, cls,
             g_blits > 0 ? g_separate : -1, QOR_CALL(T, 1, memoryGetIntFn, qorMemoryGetInt, QOR_MEMORY_INT_HEAP),
             QOR_CALL(T, 1, memoryGetIntFn, qorMemoryGetInt, QOR_MEMORY_INT_SIZE));
    logLine(line);
#ifdef SURFACE_PROBE_REQUEUE
    if (!QOR_CALL(T, 1, qorFileCheckExistsFn, qorFileCheckExists, "ram://queued")) {
        int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "ram://queued", "w");
        QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
        QOR_CALL(T, 1, qorDeviceQueueGameFn, qorDeviceQueueGame, NULL, "[QOR]\nDispFixRot=2\nDoubleBuffer=1\n", NULL);
    }
#endif
}

const char *_TzAppEntry(const void *argument) { return appEntry(argument, runMain); }
