/* A small application: it reads its settings, keeps a save file on ram:// across runs, waits for a timer
 * in its main loop, and quits by itself. What it did goes to ram://report.txt, since the runtime's debug
 * output is discarded. */
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/entries.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

static const qorPlatformFunctionTable* T;
static int g_ticks;

#define LOCKED 1

static int32_t onTick(void* systemData, void* userData) {
    (void)systemData;
    (void)userData;
    ++g_ticks;
    if (g_ticks < 3) QOR_CALL(T, LOCKED, qorTimerSetTimerFn, qorTimerSetTimer, 20, onTick, NULL);
    return 0;
}

static void writeText(int32_t h, const char* text) {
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
        if (QOR_CALL(T, LOCKED, qorFileReadStringFn, qorFileReadString, text, sizeof text, save)) sscanf(text, "%d", &runs);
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

    QOR_CALL(T, LOCKED, qorTimerSetTimerFn, qorTimerSetTimer, 20, onTick, NULL);
    int64_t start = QOR_CALL(T, LOCKED, qorTimerGetMsFn, qorTimerGetMs);
    while (g_ticks < wanted && !QOR_CALL(T, LOCKED, qorDeviceCheckQuitRequestFn, qorDeviceCheckQuitRequest)) {
        QOR_CALL(T, LOCKED, qorDeviceYieldFn, qorDeviceYield, 50);
        if (QOR_CALL(T, LOCKED, qorTimerGetMsFn, qorTimerGetMs) - start > 5000) break;
    }

    int32_t report = QOR_CALL(T, LOCKED, qorFileOpenFn, qorFileOpen, "ram://report.txt", "w");
    if (report == 0) return 1;
    snprintf(line, sizeof line, "%s from %s\n", greeting,
             QOR_CALL(T, LOCKED, qorDeviceGetStringFn, qorDeviceGetString, 0));
    writeText(report, line);
    snprintf(line, sizeof line, "runtime version %s, architecture %s\n",
             QOR_CALL(T, LOCKED, qorDeviceGetStringFn, qorDeviceGetString, 9),
             QOR_CALL(T, LOCKED, qorDeviceGetStringFn, qorDeviceGetString, 8));
    writeText(report, line);
    snprintf(line, sizeof line, "run number %d (kept in ram://runs.dat)\n", runs);
    writeText(report, line);
    snprintf(line, sizeof line, "timer fired %d times\n", g_ticks);
    writeText(report, line);
    QOR_CALL(T, LOCKED, qorFileCloseFn, qorFileClose, report);
    return 0;
}

const char* _TzAppEntry(const void* argument) {
    if (argument != NULL) {
        T = (const qorPlatformFunctionTable*)argument;
        return NULL;
    }
    runMain();
    return NULL;
}
