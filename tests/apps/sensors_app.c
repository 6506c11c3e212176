/* Logs what the sensors give it to ram://sensors.log, one line each:
 *   accel=A compass=C location=L          at the start: whether each is available (1) or not (0)
 *   accel start R / compass start R / location start R
 *   accel X Y Z                            the accelerometer's values, each time they change; then ram://accel-N
 *   heading H X Y                          the compass heading and its record, each time it changes; then
 *                                          ram://heading-N
 *   fix LAT LON ALT HACC VACC TIME SPEED HEADING
 *                                          each location callback: its fix and course, and a note when its
 *                                          system data is not the extension's globals block; then ram://fix-N
 *   location stop R                        at the end
 *   quit                                   after a fix at latitude 0, longitude 0, or at once when location
 *                                          cannot start
 * The compass is looked up by its second name, location by its first. ram://ready exists once all is started. */
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/entries.h"
#include "qor/extension.h"
#include "qor/sensors.h"

#include "app_support.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

static void *g_compass[QOR_COMPASS_MEMBERS];
static void *g_location[QOR_LOCATION_MEMBERS];
static int g_quit;
static int g_fixes;

static void touchFile(const char *path) {
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, path, "w");
    if (h != 0)
        QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
}

static void touchNumbered(const char *name, int n) {
    char path[64];
    snprintf(path, sizeof path, "ram://%s-%d", name, n);
    touchFile(path);
}

static void logLine(const char *text) {
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "ram://sensors.log", "a");
    if (h == 0)
        return;
    QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, text, 1, (int32_t)strlen(text), h);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
}

/* The extension's name hash (djb2 over the bytes, 'A'-'Z' folded to lower case). */
static uint32_t nameHash(const char *name) {
    uint32_t hash = 5381;
    for (; *name != 0; ++name) {
        uint8_t c = (uint8_t)*name;
        if (c >= 'A' && c <= 'Z')
            c = (uint8_t)(c - 'A' + 'a');
        hash = hash * 33u + c;
    }
    return hash;
}

/* The callback's system data is the extension's globals block, which starts with the fix's position; the fix is
   read through the getters, which copy it under the extension's lock (a later fix may be written meanwhile). */
static int32_t onFix(void *data, void *user) {
    qorLocationPosition p;
    qorLocationCourse course;
    char line[256];
    (void)user;
    memset(&p, 0, sizeof p);
    memset(&course, 0, sizeof course);
    ((qorLocationGetFn)g_location[QOR_LOCATION_GET])(&p);
    ((qorLocationGetCourseFn)g_location[QOR_LOCATION_GET_COURSE])(&course);
    const int block = data == QOR_CALL(T, 1, qorExtGetGlobalsFn, qorExtGetGlobals, nameHash("qorLocation"));
    snprintf(line, sizeof line, "fix %.4f %.4f %.1f %.1f %.1f %lld %.2f %.1f%s\n", p.latitude, p.longitude, p.altitude,
             p.horizontalAccuracy, p.verticalAccuracy, (long long)p.timestamp, course.speed, course.heading,
             block ? "" : " (not the globals block)");
    logLine(line);
    if (p.latitude == 0 && p.longitude == 0)
        g_quit = 1;
    touchNumbered("fix", ++g_fixes);
    return 0;
}

/* Calls an extension member directly. */
#define MEMBER(FnType, table, index, ...) (((FnType)(table)[index])(__VA_ARGS__))

static void runMain(void) {
    char line[128];
    const int accel = QOR_CALL(T, 1, qorAccelerometerGetIntFn, qorAccelerometerGetInt, QOR_ACCELEROMETER_AVAILABLE);
    const int compass =
        QOR_CALL(T, 1, qorExtGetFunctionsFn, qorExtGetFunctions, "Compass", g_compass, (int32_t)sizeof g_compass) == 0;
    const int location = QOR_CALL(T, 1, qorExtGetFunctionsFn, qorExtGetFunctions, "qorLocation", g_location,
                                  (int32_t)sizeof g_location) == 0;
    int32_t lastX = 0, lastY = 0, lastZ = 0, lastHeading = -1;
    int accelChanges = 0, headingChanges = 0;
    snprintf(line, sizeof line, "accel=%d compass=%d location=%d\n", accel, compass, location);
    logLine(line);
    if (accel) {
        snprintf(line, sizeof line, "accel start %d\n", QOR_CALL(T, 1, qorAccelerometerStartFn, qorAccelerometerStart));
        logLine(line);
        lastZ = -1000;
    }
    if (compass) {
        snprintf(line, sizeof line, "compass start %d\n", MEMBER(qorCompassStartFn, g_compass, QOR_COMPASS_START));
        logLine(line);
    }
    if (location) {
        MEMBER(qorLocationRegisterFn, g_location, QOR_LOCATION_REGISTER, QOR_LOCATION_CALLBACK_FIX, onFix, NULL);
        /* With the API lock held, as the call glue holds it: the start waits for the UI thread meanwhile. */
        qorGlueEnter(T, 1, g_location[QOR_LOCATION_START]);
        const int32_t started = MEMBER(qorLocationStartFn, g_location, QOR_LOCATION_START);
        qorGlueLeave(T, 1);
        snprintf(line, sizeof line, "location start %d\n", started);
        logLine(line);
        if (started != 0)
            g_quit = 1; /* no fix will come */
    } else {
        g_quit = 1;
    }
    touchFile("ram://ready");
    /* Bounded: a script that never sends the last fix ends the run after about a minute. */
    for (int round = 0; round < 6000 && !g_quit; ++round) {
        QOR_CALL(T, 1, qorDeviceYieldFn, qorDeviceYield, 10);
        if (accel) {
            const int32_t x = QOR_CALL(T, 1, qorAccelerometerGetXFn, qorAccelerometerGetX);
            const int32_t y = QOR_CALL(T, 1, qorAccelerometerGetYFn, qorAccelerometerGetY);
            const int32_t z = QOR_CALL(T, 1, qorAccelerometerGetZFn, qorAccelerometerGetZ);
            if (x != lastX || y != lastY || z != lastZ) {
                lastX = x, lastY = y, lastZ = z;
                snprintf(line, sizeof line, "accel %d %d %d\n", x, y, z);
                logLine(line);
                touchNumbered("accel", ++accelChanges);
            }
        }
        if (compass) {
            qorCompassHeadingData d;
            const int32_t h = MEMBER(qorCompassGetHeadingFn, g_compass, QOR_COMPASS_GET_HEADING);
            if (h != lastHeading &&
                MEMBER(qorCompassGetHeadingDataFn, g_compass, QOR_COMPASS_GET_HEADING_DATA, &d) == 0) {
                lastHeading = h;
                snprintf(line, sizeof line, "heading %d %d %d\n", d.heading, d.x, d.y);
                logLine(line);
                touchNumbered("heading", ++headingChanges);
            }
        }
    }
    if (accel)
        QOR_CALL_VOID(T, 1, qorAccelerometerStopFn, qorAccelerometerStop);
    if (compass)
        MEMBER(qorCompassStopFn, g_compass, QOR_COMPASS_STOP);
    if (location) {
        snprintf(line, sizeof line, "location stop %d\n", MEMBER(qorLocationStopFn, g_location, QOR_LOCATION_STOP));
        logLine(line);
    }
    logLine("quit\n");
}

const char *_TzAppEntry(const void *argument) { return appEntry(argument, runMain); }
