/* A sample that opens with a movie: it plays the package's intro clip over the whole panel through the video
 * device, waits for the player to say the clip has ended, then draws four bars of its own (red, green, blue and
 * white, left to right) for a few frames and quits. What happened goes to ram://report.txt. */
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/entries.h"
#include "qor/surface.h"
#include "qor/video_properties.h"

/* Control enters through _TzAppEntry, which stores the function table in T; the other functions
   reach the runtime through it, so that call must come before any run. runMain then goes through
   its stages in order: settings, clip, bars, report. The clip stage is a polling loop that yields
   to the runtime and watches g_ended, which onVideoStopped raises. The outcome stays in local
   variables until the report is written at the end. */
const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

#define LOCKED 1

static const qorPlatformFunctionTable *T;
static int g_ended;

static int32_t onVideoStopped(void *payload, void *user) {
    (void)payload;
    (void)user;
    ++g_ended;
    return 0;
}

static int64_t nowMs(void) { return QOR_CALL(T, LOCKED, qorTimerGetMsFn, qorTimerGetMs); }

static int quitAsked(void) { return QOR_CALL(T, LOCKED, qorDeviceCheckQuitRequestFn, qorDeviceCheckQuitRequest); }

/* The four bars, in whichever 16- or 32-bit format the surface has, then shown. */
static void drawBars(void) {
    static const int32_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const int32_t width = QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_WIDTH);
    const int32_t height = QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_HEIGHT);
    const int32_t pitch = QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_PITCH);
    unsigned char *pixels = (unsigned char *)QOR_CALL(T, LOCKED, qorSurfacePtrFn, qorSurfacePtr);
    if (pixels == NULL || width <= 0 || height <= 0)
        return;
    uint32_t value[4];
    for (int i = 0; i < 4; ++i)
        value[i] =
            QOR_CALL(T, 0, qorSurfaceConvertRGBFn, qorSurfaceConvertRGB, colours[i][0], colours[i][1], colours[i][2]);
    /* The row size tells the two formats apart: at width 480 a pitch of 1920 selects four-byte
       pixels, while 960 selects two-byte ones. */
    const int wide = pitch >= width * 4;
    for (int32_t y = 0; y < height; ++y) {
        /* Rows are stepped by pitch, in bytes, because a row may be longer than its visible
           pixels. */
        unsigned char *row = pixels + (size_t)y * (size_t)pitch;
        for (int32_t x = 0; x < width; ++x) {
            /* At width 480, x 0 to 119 gives 0, 120 gives 1 and 479 gives 3; x stays below width,
               so the index never reaches 4. */
            const uint32_t c = value[(x * 4) / width];
            if (wide)
                memcpy(row + (size_t)x * 4, &c, 4);
            else
                ((uint16_t *)row)[x] = (uint16_t)c;
        }
    }
    QOR_CALL(T, LOCKED, qorSurfaceShowFn, qorSurfaceShow);
}

static void writeText(int32_t file, const char *text) {
    QOR_CALL(T, LOCKED, qorFileWriteFn, qorFileWrite, text, 1, (int32_t)strlen(text), file);
}

static void runMain(void) {
    char intro[256] = "intro.mp4";
    QOR_CALL(T, LOCKED, qorConfigGetStringFn, qorConfigGetString, "MOVIE", "Intro", intro);
    int32_t frames = 10;
    QOR_CALL(T, LOCKED, qorConfigGetIntFn, qorConfigGetInt, "MOVIE", "Frames", &frames);

    /* The player says through callback 2 when the clip has played to its end. */
    QOR_CALL(T, LOCKED, qorVideoRegisterFn, qorVideoRegister, 2, onVideoStopped, NULL);
    /* Taken before the play call, so clipMs includes the time the player needs to start. */
    const int64_t start = nowMs();
    const int32_t played = QOR_CALL(T, LOCKED, qorVideoPlayFn, qorVideoPlay, intro, 1, 0, 0, 0, 0);
    int32_t lastPosition = 0;
    /* A refused clip skips the wait entirely; otherwise the end callback, a quit request or 20
       seconds ends it. */
    while (played == 0 && g_ended == 0 && !quitAsked() && nowMs() - start < 20000) {
        const int32_t position = QOR_CALL(T, LOCKED, qorVideoGetIntFn, qorVideoGetInt, QOR_VIDEO_INT_POSITION);
        /* Keeps the highest position seen, so a lower reading later on cannot erase it. */
        if (position > lastPosition)
            lastPosition = position;
        QOR_CALL(T, LOCKED, qorDeviceYieldFn, qorDeviceYield, 10);
    }
    const int64_t clipMs = nowMs() - start;

    int32_t drawn = 0;
    /* A quit request during the clip can leave drawn at 0, as does a frame count of zero or less. */
    for (; drawn < frames && !quitAsked(); ++drawn) {
        drawBars();
        QOR_CALL(T, LOCKED, qorDeviceYieldFn, qorDeviceYield, 20);
    }

    const int32_t report = QOR_CALL(T, LOCKED, qorFileOpenFn, qorFileOpen, "ram://report.txt", "w");
    if (report == 0)
        return;
    char line[512];
    /* Refusal is tested first because g_ended is 0 then too; the second case covers both the time
       limit and a quit request. */
    if (played != 0)
        snprintf(line, sizeof line, "the video device refused %s\n", intro);
    else if (g_ended == 0)
        snprintf(line, sizeof line, "%s did not end within %lld ms\n", intro, (long long)clipMs);
    else
        snprintf(line, sizeof line, "%s played to its end in %lld ms (the player's position reached %d ms)\n", intro,
                 (long long)clipMs, (int)lastPosition);
    writeText(report, line);
    snprintf(line, sizeof line, "then drew %d frames of bars at %dx%d\n", (int)drawn,
             (int)QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_WIDTH),
             (int)QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_HEIGHT));
    writeText(report, line);
    QOR_CALL(T, LOCKED, qorFileCloseFn, qorFileClose, report);
}

/* A non-null argument only stores the table; a later call with NULL does the run. */
const char *_TzAppEntry(const void *argument) {
    if (argument != NULL) {
        T = (const qorPlatformFunctionTable *)argument;
        return NULL;
    }
    runMain();
    return NULL;
}
