/* What the test applications share: the platform table the runtime hands them, their entry's two calls, the
 * runtime's clock, and the report each writes for its test. Each application is one source file that includes this
 * once. */
#ifndef QOR_TEST_APP_SUPPORT_H
#define QOR_TEST_APP_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include "qor/call.h"
#include "qor/entries.h"

/* The platform table, kept from the entry's first call. */
static const qorPlatformFunctionTable *T;

/* What an application's _TzAppEntry does: its first call hands over the table, which is kept; its second runs the
 * application's `run`. */
static inline const char *appEntry(const void *argument, void (*run)(void)) {
    if (argument != NULL) {
        T = (const qorPlatformFunctionTable *)argument;
        return NULL;
    }
    run();
    return NULL;
}

/* A callback that counts its calls in the int32_t its user data points at. */
static inline int32_t countCalls(void *payload, void *user) {
    (void)payload;
    ++*(int32_t *)user;
    return 0;
}

static inline int64_t nowMs(void) { return QOR_CALL(T, 1, qorTimerGetMsFn, qorTimerGetMs); }

/* Yields for ms of the runtime's clock (a short yield alone may return at once). */
static inline void yieldMs(int32_t ms) {
    const int64_t until = nowMs() + ms;
    while (nowMs() < until)
        QOR_CALL(T, 1, qorDeviceYieldFn, qorDeviceYield, 20);
}

/* Writes the `length` bytes of `text` as the file `path` (one of ram://), in place of what it held; writes nothing
 * when the file does not open. */
static inline void writeTextFile(const char *path, const char *text, int32_t length) {
    const int32_t out = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, path, "w");
    if (out == 0)
        return;
    QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, text, 1, length, out);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, out);
}

#endif
