/* One application binary built into variants by compile definitions. Each run appends a line to
 * ram://log.txt saying what it saw, so a test can read the order of runs and the values they got:
 *   PROBE_NAME          the name in the log line
 *   PROBE_NO_ENTRY      exports no entry
 *   PROBE_ENTRY_ERROR   the entry answers the table with an error text
 *   PROBE_NO_VERSION    exports no version bytes
 *   PROBE_MAJOR/MINOR   the version bytes (default 4.39)
 *   PROBE_QUEUE_SELF    queues itself once (a second run sees ram://queued and stops)
 *   PROBE_QUEUE_OTHER   queues this binary with two configuration texts
 *   PROBE_EXIT_NESTED   leaves through the exit entry with code 7 from nested frames */
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/device.h"
#include "qor/entries.h"

#ifndef PROBE_NAME
#define PROBE_NAME "probe"
#endif
#ifndef PROBE_MAJOR
#define PROBE_MAJOR 4
#endif
#ifndef PROBE_MINOR
#define PROBE_MINOR 39
#endif

#ifndef PROBE_NO_VERSION
const unsigned char _TzAppVersionMajor = PROBE_MAJOR;
const unsigned char _TzAppVersionMinor = PROBE_MINOR;
#endif

static const qorPlatformFunctionTable *T;

static void logLine(const char *text) {
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "ram://log.txt", "a");
    if (h == 0)
        return;
    QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, text, 1, (int32_t)strlen(text), h);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
}

static void exitNested(int depth) {
    if (depth == 0) {
        QOR_CALL_VOID(T, 1, qorDeviceExitFn, qorDeviceExit, 7);
        logLine("after exit\n");
        return;
    }
    exitNested(depth - 1);
    logLine("after nested return\n");
}

static void runMain(void) {
    char key[256] = "-";
    QOR_CALL(T, 1, qorConfigGetStringFn, qorConfigGetString, "PROBE", "Key", key);
    char line[512];
    snprintf(line, sizeof line, "%s previous=%d key=%s\n", PROBE_NAME,
             QOR_CALL(T, 1, qorDeviceGetIntFn, qorDeviceGetInt, QOR_DEVICE_INT_EXIT_CODE), key);
    logLine(line);
#ifdef PROBE_QUEUE_SELF
    if (!QOR_CALL(T, 1, qorFileCheckExistsFn, qorFileCheckExists, "ram://queued")) {
        int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "ram://queued", "w");
        QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
        int32_t r = QOR_CALL(T, 1, qorDeviceQueueGameFn, qorDeviceQueueGame, NULL, NULL, NULL);
        snprintf(line, sizeof line, "queued self: %d\n", r);
        logLine(line);
    }
#endif
#ifdef PROBE_QUEUE_OTHER
    int32_t r = QOR_CALL(T, 1, qorDeviceQueueGameFn, qorDeviceQueueGame, PROBE_QUEUE_OTHER, "[PROBE]\nKey=appended\n",
                         "[PROBE]\nKey=prepended\n");
    snprintf(line, sizeof line, "queued other: %d\n", r);
    logLine(line);
#endif
#ifdef PROBE_EXIT_NESTED
    exitNested(3);
#endif
    QOR_CALL(T, 1, qorDeviceSetIntFn, qorDeviceSetInt, QOR_DEVICE_INT_EXIT_CODE, 3);
}

#ifndef PROBE_NO_ENTRY
const char *_TzAppEntry(const void *argument) {
    if (argument != NULL) {
        T = (const qorPlatformFunctionTable *)argument;
#ifdef PROBE_ENTRY_ERROR
        return "the probe refuses its table";
#else
        return NULL;
#endif
    }
    runMain();
    return NULL;
}
#endif
