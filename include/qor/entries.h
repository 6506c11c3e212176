/* Signatures of the platform entries that application code calls, by entry name: qor<Name>Fn. Use them
   with QOR_CALL (qor/call.h), e.g. QOR_CALL(table, 1, qorFileOpenFn, qorFileOpen, "ram://save", "wb"). */
#ifndef QOR_ENTRIES_H
#define QOR_ENTRIES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A callback of the event queue or of a timer: its result is the callback's answer. */
typedef int32_t (*qorCallback)(void* systemData, void* userData);

/* Configuration (device 18): 0 found, 1 not; strings are copied into 256 bytes. */
typedef int32_t (*qorConfigGetIntFn)(const char* section, const char* key, int32_t* out);
typedef int32_t (*qorConfigGetStringFn)(const char* section, const char* key, char* out);

/* Device core (device 0). */
typedef int32_t (*qorDeviceGetIntFn)(int32_t property);
typedef const char* (*qorDeviceGetStringFn)(int32_t property);
typedef int32_t (*qorDeviceSetIntFn)(int32_t property, int32_t value);
typedef int32_t (*qorDeviceRegisterFn)(int32_t callbackId, qorCallback fn, void* userData);
typedef int32_t (*qorDeviceUnregisterFn)(int32_t callbackId, qorCallback fn);
typedef int64_t (*qorDeviceYieldFn)(int32_t ms);
typedef void (*qorDeviceYieldUntilEventFn)(int32_t ms);
typedef uint8_t (*qorDeviceCheckQuitRequestFn)(void);
typedef int32_t (*qorDeviceRequestQuitFn)(void);
typedef void (*qorDeviceExitFn)(int32_t code);
typedef int32_t (*qorDeviceQueueGameFn)(const char* path, const char* append, const char* prepend);

/* Files (device 1): handles 1000-1031, 0 on failure. */
typedef int32_t (*qorFileOpenFn)(const char* path, const char* mode);
typedef int32_t (*qorFileCloseFn)(int32_t handle);
typedef int32_t (*qorFileReadFn)(void* buffer, int32_t elementSize, int32_t count, int32_t handle);
typedef int32_t (*qorFileWriteFn)(const void* buffer, int32_t elementSize, int32_t count, int32_t handle);
typedef char* (*qorFileReadStringFn)(char* buffer, int32_t size, int32_t handle);
typedef uint8_t (*qorFileCheckExistsFn)(const char* path);
typedef int32_t (*qorFileDeleteFn)(const char* path);

/* Timers (device 14). */
typedef int32_t (*qorTimerSetTimerFn)(uint32_t ms, qorCallback fn, void* userData);
typedef int64_t (*qorTimerGetMsFn)(void);

/* Debug (device 7). */
typedef int32_t (*qorDebugErrorShowFn)(int32_t type, const char* text);
typedef int32_t (*qorDebugRegisterFn)(int32_t callbackId, qorCallback fn, void* userData);

#ifdef __cplusplus
}
#endif

#endif
