/* A small application: it reads its settings, keeps a save file on ram:// across runs, plays a tone as a
 * compressed-audio track, draws a colour ramp into its surface and shows it while it waits for a timer in its main
 * loop, and quits by itself. What it did goes to ram://report.txt, since the runtime's debug output is discarded.
 * Its splash picture (app.ubr) shows while it loads. */
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/device.h"
#include "qor/entries.h"
#include "qor/surface.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

static const qorPlatformFunctionTable *T;
static int g_ticks;

#define LOCKED 1

/* The worker thread adds up 1..n and hands the sum back as its exit value. */
static int32_t sumUpTo(void *arg) {
    int32_t n = (int32_t)(intptr_t)arg;
    int32_t sum = 0;
    for (int32_t i = 1; i <= n; ++i)
        sum += i;
    return sum;
}

static int32_t onTick(void *systemData, void *userData) {
    (void)systemData;
    (void)userData;
    ++g_ticks;
    if (g_ticks < 3)
        QOR_CALL(T, LOCKED, qorTimerSetTimerFn, qorTimerSetTimer, 20, onTick, NULL);
    return 0;
}

static int g_frames;

/* Fills the RGB565 surface with a ramp that moves a little each frame, and shows it. */
static void drawFrame(void) {
    const int32_t width = QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_WIDTH);
    const int32_t height = QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_HEIGHT);
    const int32_t pitch = QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_PITCH);
    unsigned char *pixels = (unsigned char *)QOR_CALL(T, LOCKED, qorSurfacePtrFn, qorSurfacePtr);
    if (pixels == NULL || width <= 0 || height <= 0)
        return;
    for (int32_t y = 0; y < height; ++y) {
        uint16_t *row = (uint16_t *)(pixels + (size_t)y * (size_t)pitch);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t c = QOR_CALL(T, 0, qorSurfaceConvertRGBFn, qorSurfaceConvertRGB, (x * 255) / width,
                                  (y * 255) / height, (g_frames * 16) & 255);
            row[x] = (uint16_t)c;
        }
    }
    /* A show that applies a size change skips the frame: the next round draws into the new surface. */
    QOR_CALL(T, LOCKED, qorSurfaceShowFn, qorSurfaceShow);
    ++g_frames;
}

static void writeText(int32_t h, const char *text) {
    QOR_CALL(T, LOCKED, qorFileWriteFn, qorFileWrite, text, 1, (int32_t)strlen(text), h);
}

static int runMain(void) {
    char greeting[256] = "hello";
    QOR_CALL(T, LOCKED, qorConfigGetStringFn, qorConfigGetString, "HELLO", "Greeting", greeting);
    int32_t wanted = 3;
    QOR_CALL(T, LOCKED, qorConfigGetIntFn, qorConfigGetInt, "HELLO", "Ticks", &wanted);

    /* The run counter survives between runs in the local folder. */
    int runs = 0;
    int32_t save = QOR_CALL(T, LOCKED, qorFileOpenFn, qorFileOpen, "ram://runs.dat", "rb");
    if (save != 0) {
        char text[32] = "";
        if (QOR_CALL(T, LOCKED, qorFileReadStringFn, qorFileReadString, text, sizeof text, save))
            sscanf(text, "%d", &runs);
        QOR_CALL(T, LOCKED, qorFileCloseFn, qorFileClose, save);
    }
    ++runs;
    save = QOR_CALL(T, LOCKED, qorFileOpenFn, qorFileOpen, "ram://runs.dat", "wb");
    char line[512];
    snprintf(line, sizeof line, "%d\n", runs);
    if (save != 0) {
        writeText(save, line);
        QOR_CALL(T, LOCKED, qorFileCloseFn, qorFileClose, save);
    }

    /* A worker thread through the thread extension, joined for its result. */
    qorThreadFunctions threads;
    int32_t workerSum = -1;
    if (QOR_CALL(T, LOCKED, qorExtGetFunctionsFn, qorExtGetFunctions, "qorThread", &threads, sizeof threads) == 0) {
        int32_t worker = threads.create(sumUpTo, (void *)(intptr_t)100, NULL, 0, 0);
        if (worker != 0)
            threads.join(worker, &workerSum);
    }

    /* The tone of the package, through the audio device: the runtime hands it to the Media Engine. */
    const int32_t played = QOR_CALL(T, LOCKED, qorAudioPlayFn, qorAudioPlay, "tone.wav", 1);

    QOR_CALL(T, LOCKED, qorTimerSetTimerFn, qorTimerSetTimer, 20, onTick, NULL);
    int64_t start = QOR_CALL(T, LOCKED, qorTimerGetMsFn, qorTimerGetMs);
    /* The loop runs until the timer has fired and the tone has ended. */
    while ((g_ticks < wanted || QOR_CALL(T, LOCKED, qorAudioIsPlayingFn, qorAudioIsPlaying)) &&
           !QOR_CALL(T, LOCKED, qorDeviceCheckQuitRequestFn, qorDeviceCheckQuitRequest)) {
        drawFrame();
        QOR_CALL(T, LOCKED, qorDeviceYieldFn, qorDeviceYield, 10);
        if (QOR_CALL(T, LOCKED, qorTimerGetMsFn, qorTimerGetMs) - start > 5000)
            break;
    }

    int32_t report = QOR_CALL(T, LOCKED, qorFileOpenFn, qorFileOpen, "ram://report.txt", "w");
    if (report == 0)
        return 1;
    snprintf(line, sizeof line, "%s from %s\n", greeting,
             QOR_CALL(T, LOCKED, qorDeviceGetStringFn, qorDeviceGetString, QOR_DEVICE_STRING_OS));
    writeText(report, line);
    snprintf(line, sizeof line, "runtime version %s, architecture %s\n",
             QOR_CALL(T, LOCKED, qorDeviceGetStringFn, qorDeviceGetString, QOR_DEVICE_STRING_VERSION),
             QOR_CALL(T, LOCKED, qorDeviceGetStringFn, qorDeviceGetString, QOR_DEVICE_STRING_ARCHITECTURE));
    writeText(report, line);
    snprintf(line, sizeof line, "run number %d (kept in ram://runs.dat)\n", runs);
    writeText(report, line);
    snprintf(line, sizeof line, "a worker thread added 1..100: %d\n", workerSum);
    writeText(report, line);
    snprintf(line, sizeof line, "the tone %s\n", played == 0 ? "played through the audio device" : "did not play");
    writeText(report, line);
    snprintf(line, sizeof line, "timer fired %d times\n", g_ticks);
    writeText(report, line);
    snprintf(line, sizeof line, "showed %d frames of %dx%d\n", g_frames,
             QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_WIDTH),
             QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_HEIGHT));
    writeText(report, line);
    QOR_CALL(T, LOCKED, qorFileCloseFn, qorFileClose, report);
    return 0;
}

const char *_TzAppEntry(const void *argument) {
    if (argument != NULL) {
        T = (const qorPlatformFunctionTable *)argument;
        return NULL;
    }
    runMain();
    return NULL;
}
