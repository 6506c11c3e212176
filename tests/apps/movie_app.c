/* Plays a video through the video device for the end-to-end video tests, over a frame of its own: it fills its
 * surface with blue and shows it, then plays the [MOVIE] settings' File with Repeat plays in the rectangle X, Y,
 * Width, Height. With PauseAt it pauses once the player's position has passed that many milliseconds, shows its
 * frame again while paused, waits 500 ms and resumes; with StopAt it stops the video there. It waits for the
 * video-stopped callback (or 20 s) and writes ram://movie.txt: the play's result, the callbacks it heard and the
 * positions at the pause and after the wait. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/entries.h"
#include "qor/surface.h"
#include "qor/video_properties.h"

#include "app_support.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

#define LOCKED 1

static int32_t g_stopped; /* the stopped callbacks heard */

static int32_t setting(const char *key, int32_t fallback) {
    int32_t value = 0;
    if (QOR_CALL(T, LOCKED, qorConfigGetIntFn, qorConfigGetInt, "MOVIE", key, &value) != 0)
        return fallback;
    return value;
}

/* Blue over the whole surface, in whichever 16- or 32-bit format it has. */
static void showBlue(void) {
    const int32_t width = QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_WIDTH);
    const int32_t height = QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_HEIGHT);
    const int32_t pitch = QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_PITCH);
    const int32_t bits = pitch >= width * 4 ? 32 : 16;
    unsigned char *pixels = (unsigned char *)QOR_CALL(T, LOCKED, qorSurfacePtrFn, qorSurfacePtr);
    for (int32_t y = 0; pixels != NULL && y < height; ++y) {
        unsigned char *row = pixels + (size_t)y * (size_t)pitch;
        for (int32_t x = 0; x < width; ++x) {
            if (bits == 32) {
                row[x * 4 + 0] = 0xFF; /* B, G, R, A */
                row[x * 4 + 1] = 0;
                row[x * 4 + 2] = 0;
                row[x * 4 + 3] = 0xFF;
            } else {
                row[x * 2 + 0] = 0x1F; /* RGB565 blue */
                row[x * 2 + 1] = 0;
            }
        }
    }
    QOR_CALL(T, LOCKED, qorSurfaceShowFn, qorSurfaceShow);
}

static int32_t position(void) { return QOR_CALL(T, LOCKED, qorVideoGetIntFn, qorVideoGetInt, QOR_VIDEO_INT_POSITION); }

static void runMain(void) {
    char file[256] = "";
    QOR_CALL(T, LOCKED, qorConfigGetStringFn, qorConfigGetString, "MOVIE", "File", file);
    QOR_CALL(T, LOCKED, qorVideoRegisterFn, qorVideoRegister, 2, countCalls, &g_stopped);
    /* A few frames: the first may come before the presenter has reached the panel. */
    for (int i = 0; i < 3; ++i) {
        showBlue();
        yieldMs(50);
    }
    const int32_t pauseAt = setting("PauseAt", 0), stopAt = setting("StopAt", 0);
    const int32_t result = QOR_CALL(T, LOCKED, qorVideoPlayFn, qorVideoPlay, file, setting("Repeat", 1),
                                    setting("X", 0), setting("Y", 0), setting("Width", 0), setting("Height", 0));
    int32_t paused = -1, held = -1, stoppedAt = -1;
    const int64_t giveUp = nowMs() + 20000;
    if (result == 0 && pauseAt > 0) {
        while (position() < pauseAt && nowMs() < giveUp)
            QOR_CALL(T, LOCKED, qorDeviceYieldFn, qorDeviceYield, 1);
        QOR_CALL(T, LOCKED, qorVideoPauseFn, qorVideoPause);
        paused = position();
        showBlue(); /* the held picture shows over it */
        yieldMs(500);
        held = position();
        QOR_CALL(T, LOCKED, qorVideoResumeFn, qorVideoResume);
    }
    if (result == 0 && stopAt > 0) {
        while (position() < stopAt && nowMs() < giveUp)
            QOR_CALL(T, LOCKED, qorDeviceYieldFn, qorDeviceYield, 1);
        stoppedAt = position();
        QOR_CALL_VOID(T, LOCKED, qorVideoStopFn, qorVideoStop);
    }
    while (result == 0 && g_stopped == 0 && nowMs() < giveUp)
        yieldMs(10);
    yieldMs(300); /* the last sound reaches the output */
    char report[256];
    const int n = snprintf(report, sizeof report, "play %d\nstopped %d\npaused %d\nheld %d\nstoppedat %d\n",
                           (int)result, (int)g_stopped, (int)paused, (int)held, (int)stoppedAt);
    writeTextFile("ram://movie.txt", report, n);
}

const char *_TzAppEntry(const void *argument) { return appEntry(argument, runMain); }
