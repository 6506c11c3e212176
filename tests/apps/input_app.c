/* Logs the keyboard, pointer and touch input it gets to ram://input.log, one line each, until Esc is pressed:
 *   os=HEX                 device property 13 at the start
 *   key CODE PRESSED       keyboard callback 0 (abstract keys too)
 *   char HEX               keyboard callback 1
 *   button B PRESSED X Y   pointer callback 0
 *   motion X Y             pointer callback 1
 *   touch SLOT PRESSED X Y pointer callback 2
 *   touchmotion SLOT X Y   pointer callback 3
 *   value N                pointer callback 4
 * A value event is also a probe: after the next update the app logs
 *   probe N keys=K,K.. pointer=X,Y,DOWN touches=SLOT:X:Y,.. text=HEX,..
 * (the keys whose state is down, 0-213; the pointer's position and button 0's down bit; the touches down; the
 * characters taken from the input buffer) and then creates ram://probe-N, so a script can wait for it.
 * Character input is turned on first; ram://ready exists once the callbacks are registered. */
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/device.h"
#include "qor/entries.h"
#include "qor/input.h"

#include "app_support.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

static int g_quit;
static int g_probes[64];
static int g_probeCount;

static void touchFile(const char *path) {
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, path, "w");
    if (h != 0)
        QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
}

static void logLine(const char *text) {
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "ram://input.log", "a");
    if (h == 0)
        return;
    QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, text, 1, (int32_t)strlen(text), h);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
}

static int32_t onKey(void *data, void *user) {
    const qorKeyboardEvent *e = (const qorKeyboardEvent *)data;
    char line[64];
    (void)user;
    snprintf(line, sizeof line, "key %d %d\n", e->key, e->pressed);
    logLine(line);
    if (e->key == QOR_KEY_ESC && e->pressed)
        g_quit = 1;
    return 0;
}

static int32_t onChar(void *data, void *user) {
    char line[32];
    (void)user;
    snprintf(line, sizeof line, "char %04x\n", ((const qorKeyboardCharEvent *)data)->character);
    logLine(line);
    return 0;
}

static int32_t onButton(void *data, void *user) {
    const qorPointerButtonEvent *e = (const qorPointerButtonEvent *)data;
    char line[96];
    (void)user;
    snprintf(line, sizeof line, "button %d %d %d %d\n", e->button, e->pressed, e->x, e->y);
    logLine(line);
    return 0;
}

static int32_t onMotion(void *data, void *user) {
    const qorPointerMotionEvent *e = (const qorPointerMotionEvent *)data;
    char line[64];
    (void)user;
    snprintf(line, sizeof line, "motion %d %d\n", e->x, e->y);
    logLine(line);
    return 0;
}

static int32_t onTouch(void *data, void *user) {
    const qorPointerTouchEvent *e = (const qorPointerTouchEvent *)data;
    char line[96];
    (void)user;
    snprintf(line, sizeof line, "touch %d %d %d %d\n", e->touchId, e->pressed, e->x, e->y);
    logLine(line);
    return 0;
}

static int32_t onTouchMotion(void *data, void *user) {
    const qorPointerTouchMotionEvent *e = (const qorPointerTouchMotionEvent *)data;
    char line[96];
    (void)user;
    snprintf(line, sizeof line, "touchmotion %d %d %d\n", e->touchId, e->x, e->y);
    logLine(line);
    return 0;
}

static int32_t onValue(void *data, void *user) {
    const qorPointerValueEvent *e = (const qorPointerValueEvent *)data;
    char line[32];
    (void)user;
    snprintf(line, sizeof line, "value %d\n", e->value);
    logLine(line);
    if (g_probeCount < (int)(sizeof g_probes / sizeof g_probes[0]))
        g_probes[g_probeCount++] = e->value;
    return 0;
}

static void appendf(char *line, size_t size, const char *format, int a, int b, int c) {
    size_t used = strlen(line);
    if (used < size)
        snprintf(line + used, size - used, format, a, b, c);
}

static void probe(int n) {
    char line[2048];
    char path[64];
    int first = 1;
    snprintf(line, sizeof line, "probe %d keys=", n);
    for (int32_t key = 0; key < QOR_KEY_COUNT; ++key) {
        if (QOR_CALL(T, 1, qorKeyboardGetStateFn, qorKeyboardGetState, key) & QOR_INPUT_STATE_DOWN) {
            appendf(line, sizeof line, first ? "%d" : ",%d", key, 0, 0);
            first = 0;
        }
    }
    appendf(line, sizeof line, " pointer=%d,%d,%d", QOR_CALL(T, 1, qorPointerGetXFn, qorPointerGetX),
            QOR_CALL(T, 1, qorPointerGetYFn, qorPointerGetY),
            QOR_CALL(T, 1, qorPointerGetStateFn, qorPointerGetState, 0) & QOR_INPUT_STATE_DOWN);
    appendf(line, sizeof line, " touches=", 0, 0, 0);
    first = 1;
    for (int32_t slot = 1; slot < QOR_POINTER_TOUCHES; ++slot) {
        if (QOR_CALL(T, 1, qorPointerGetTouchStateFn, qorPointerGetTouchState, slot) & QOR_INPUT_STATE_DOWN) {
            appendf(line, sizeof line, first ? "%d:%d:%d" : ",%d:%d:%d", slot,
                    QOR_CALL(T, 1, qorPointerGetTouchXFn, qorPointerGetTouchX, slot),
                    QOR_CALL(T, 1, qorPointerGetTouchYFn, qorPointerGetTouchY, slot));
            first = 0;
        }
    }
    appendf(line, sizeof line, " text=", 0, 0, 0);
    first = 1;
    for (;;) {
        uint16_t c = QOR_CALL(T, 1, qorKeyboardGetCharFn, qorKeyboardGetChar);
        if (c == 0xFFFF)
            break;
        appendf(line, sizeof line, first ? "%04x" : ",%04x", c, 0, 0);
        first = 0;
    }
    appendf(line, sizeof line, "\n", 0, 0, 0);
    logLine(line);
    snprintf(path, sizeof path, "ram://probe-%d", n);
    touchFile(path);
}

static void runMain(void) {
    char line[64];
    snprintf(line, sizeof line, "os=%x\n",
             QOR_CALL(T, 1, qorDeviceGetIntFn, qorDeviceGetInt, QOR_DEVICE_INT_OS_VERSION));
    logLine(line);
    QOR_CALL(T, 1, qorKeyboardRegisterFn, qorKeyboardRegister, QOR_KEYBOARD_CALLBACK_KEY, onKey, NULL);
    QOR_CALL(T, 1, qorKeyboardRegisterFn, qorKeyboardRegister, QOR_KEYBOARD_CALLBACK_CHAR, onChar, NULL);
    QOR_CALL(T, 1, qorPointerRegisterFn, qorPointerRegister, QOR_POINTER_CALLBACK_BUTTON, onButton, NULL);
    QOR_CALL(T, 1, qorPointerRegisterFn, qorPointerRegister, QOR_POINTER_CALLBACK_MOTION, onMotion, NULL);
    QOR_CALL(T, 1, qorPointerRegisterFn, qorPointerRegister, QOR_POINTER_CALLBACK_TOUCH, onTouch, NULL);
    QOR_CALL(T, 1, qorPointerRegisterFn, qorPointerRegister, QOR_POINTER_CALLBACK_TOUCH_MOTION, onTouchMotion, NULL);
    QOR_CALL(T, 1, qorPointerRegisterFn, qorPointerRegister, QOR_POINTER_CALLBACK_VALUE, onValue, NULL);
    QOR_CALL(T, 1, qorKeyboardSetIntFn, qorKeyboardSetInt, QOR_KEYBOARD_CHAR_INPUT, 1);
    touchFile("ram://ready");
    /* Bounded: a script that never sends Esc ends the run after about a minute. */
    for (int round = 0; round < 6000 && !g_quit; ++round) {
        QOR_CALL(T, 1, qorDeviceYieldFn, qorDeviceYield, 10);
        QOR_CALL(T, 1, qorKeyboardUpdateFn, qorKeyboardUpdate);
        QOR_CALL(T, 1, qorPointerUpdateFn, qorPointerUpdate);
        for (int i = 0; i < g_probeCount; ++i)
            probe(g_probes[i]);
        g_probeCount = 0;
    }
    logLine("quit\n");
}

const char *_TzAppEntry(const void *argument) { return appEntry(argument, runMain); }
