/* Signatures of the platform entries that application code calls, by entry name: qor<Name>Fn. Use them
   with QOR_CALL (qor/call.h), e.g. QOR_CALL(table, 1, qorFileOpenFn, qorFileOpen, "ram://save", "wb"). */
#ifndef QOR_ENTRIES_H
#define QOR_ENTRIES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A callback of the event queue or of a timer: its result is the callback's answer. */
typedef int32_t (*qorCallback)(void *systemData, void *userData);

/* Configuration (device 18): 0 found, 1 not; strings are copied into 256 bytes. */
typedef int32_t (*qorConfigGetIntFn)(const char *section, const char *key, int32_t *out);
typedef int32_t (*qorConfigGetStringFn)(const char *section, const char *key, char *out);

/* Device core (device 0). */
typedef int32_t (*qorDeviceGetIntFn)(int32_t property);
typedef const char *(*qorDeviceGetStringFn)(int32_t property);
typedef int32_t (*qorDeviceSetIntFn)(int32_t property, int32_t value);
typedef int32_t (*qorDeviceRegisterFn)(int32_t callbackId, qorCallback fn, void *userData);
typedef int32_t (*qorDeviceUnregisterFn)(int32_t callbackId, qorCallback fn);
typedef int64_t (*qorDeviceYieldFn)(int32_t ms);
typedef void (*qorDeviceYieldUntilEventFn)(int32_t ms);
typedef uint8_t (*qorDeviceCheckQuitRequestFn)(void);
typedef int32_t (*qorDeviceRequestQuitFn)(void);
typedef void (*qorDeviceExitFn)(int32_t code);
typedef int32_t (*qorDeviceQueueGameFn)(const char *path, const char *append, const char *prepend);

/* Files (device 1): handles 1000-1031, 0 on failure. */
typedef int32_t (*qorFileOpenFn)(const char *path, const char *mode);
typedef int32_t (*qorFileCloseFn)(int32_t handle);
typedef int32_t (*qorFileReadFn)(void *buffer, int32_t elementSize, int32_t count, int32_t handle);
typedef int32_t (*qorFileWriteFn)(const void *buffer, int32_t elementSize, int32_t count, int32_t handle);
typedef char *(*qorFileReadStringFn)(char *buffer, int32_t size, int32_t handle);
typedef uint8_t (*qorFileCheckExistsFn)(const char *path);
typedef int32_t (*qorFileDeleteFn)(const char *path);
/* origin 0 start, 1 current, 2 end; 0 on success. */
typedef int32_t (*qorFileSeekFn)(int32_t handle, int32_t offset, int32_t origin);
typedef int32_t (*qorFileTellFn)(int32_t handle);
typedef int32_t (*qorFileGetSizeFn)(int32_t handle);

/* Timers (device 14). */
typedef int32_t (*qorTimerSetTimerFn)(uint32_t ms, qorCallback fn, void *userData);
typedef int64_t (*qorTimerGetMsFn)(void);

/* Extensions: copies the named extension's function table (length in bytes); 0 found, 1 not. */
typedef int32_t (*qorExtGetFunctionsFn)(const char *name, void *destination, int32_t length);

/* The qorThread extension's table, in member order. Handles are 4000 and up, 0 on failure. */
typedef struct qorThreadFunctions {
    void *reserved0;
    int32_t (*getError)(void);
    int32_t (*getCount)(void);
    int32_t (*create)(int32_t (*fn)(void *arg), void *arg, int32_t (*exitFn)(void *systemData, void *userData),
                      int32_t stackSize, int32_t value);
    int32_t (*getCurrent)(void);
    void (*exit)(int32_t value);
    int32_t (*detach)(int32_t handle);
    int32_t (*join)(int32_t handle, int32_t *exitValue);
    int32_t (*requestExit)(int32_t handle);
    void *locksAndSemaphores[10];
} qorThreadFunctions;

/* Audio (device 3): one compressed track at a time; callback id 2 is the end of the track. */
typedef int32_t (*qorAudioPlayFn)(const char *path, int32_t repeatCount);
typedef int32_t (*qorAudioPlayFromBufferFn)(const void *data, int32_t size, int32_t repeatCount);
typedef void (*qorAudioStopFn)(void);
typedef int32_t (*qorAudioGetIntFn)(int32_t property);
typedef int32_t (*qorAudioSetIntFn)(int32_t property, int32_t value);
typedef uint8_t (*qorAudioIsPlayingFn)(void);
typedef int32_t (*qorAudioPauseFn)(void);
typedef int32_t (*qorAudioResumeFn)(void);
typedef int32_t (*qorAudioRegisterFn)(int32_t callbackId, qorCallback fn, void *userData);

/* Video (device 8): video through the front end's player, JPEG stills drawn into the surface; callback id 2 is the
   end of a playback. Width and height 0 fill the surface. */
typedef int32_t (*qorVideoPlayFn)(const char *path, int32_t repeatCount, int32_t x, int32_t y, int32_t width,
                                  int32_t height);
typedef int32_t (*qorVideoPlayFromBufferFn)(const void *data, int32_t size, int32_t repeatCount, int32_t x, int32_t y,
                                            int32_t width, int32_t height);
typedef void (*qorVideoStopFn)(void);
typedef uint8_t (*qorVideoIsPlayingFn)(void);
typedef int32_t (*qorVideoPauseFn)(void);
typedef int32_t (*qorVideoResumeFn)(void);
typedef int32_t (*qorVideoSetIntFn)(int32_t property, int32_t value);
typedef int32_t (*qorVideoGetIntFn)(int32_t property);
typedef int32_t (*qorVideoRegisterFn)(int32_t callbackId, qorCallback fn, void *userData);

/* Sound (device 11): a channel's play of the application's 16-bit samples. */
typedef int32_t (*qorSoundChannelPlayFn)(int32_t channel, int16_t *samples, int32_t count, int32_t repeat,
                                         int32_t loopStart);
typedef int32_t (*qorSoundGetFreeChannelFn)(void);
typedef int32_t (*qorSoundChannelGetIntFn)(int32_t channel, int32_t property);
typedef int32_t (*qorSoundChannelSetIntFn)(int32_t channel, int32_t property, int32_t value);

/* Secure storage (device 16): the application's one block of data; 0 on success, 1 on failure. A put with null
   data deletes the block. */
typedef int32_t (*qorSecureStoragePutFn)(const void *data, uint16_t length);
typedef int32_t (*qorSecureStorageGetFn)(void *buffer, uint16_t length);

/* Debug (device 7). */
typedef int32_t (*qorDebugErrorShowFn)(int32_t type, const char *text);
typedef int32_t (*qorDebugRegisterFn)(int32_t callbackId, qorCallback fn, void *userData);

#ifdef __cplusplus
}
#endif

#endif
