/* The sound-recording extension as the application sees it: the buffer its recording callback receives, the
   member order of its function table, its properties and error codes, and the members' signatures. Fetch the
   table with qorExtGetFunctions("qorSoundRecord", ...), giving QOR_SOUND_RECORD_MEMBER_COUNT times the pointer
   size as the length.

   The callback runs on the capture thread, not in the application's yields, and without the runtime's lock: it
   must not block for long. Once qorSoundRecordStop has returned it is not called again. */
#ifndef QOR_SOUND_RECORD_H
#define QOR_SOUND_RECORD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One piece of the recording: 16-bit samples at 44100 Hz, interleaved left and right when recording two channels.
   The samples stay the runtime's; they are valid until the callback returns. The pointer is pointer-sized, so the
   record is wider than its 32-bit original. */
typedef struct qorSoundRecordBuffer {
    int16_t *samples;
    int32_t sampleCount; /* samples at `samples`, both channels counted; at most 1024 when resampled */
    int32_t zero;        /* 0 */
} qorSoundRecordBuffer;

/* The recording callback; its result is not used. */
typedef int32_t (*qorSoundRecordCallbackFn)(qorSoundRecordBuffer *buffer, void *userData);

/* The members of qorSoundRecord, in table order. */
enum {
    QOR_SOUND_RECORD_MEMBER_RESERVED = 0,
    QOR_SOUND_RECORD_MEMBER_GET_ERROR = 1,
    QOR_SOUND_RECORD_MEMBER_GET_INT = 2,
    QOR_SOUND_RECORD_MEMBER_SET_INT = 3,
    QOR_SOUND_RECORD_MEMBER_START = 4,
    QOR_SOUND_RECORD_MEMBER_STOP = 5,
    QOR_SOUND_RECORD_MEMBER_COUNT = 6
};

/* Properties of qorSoundRecordGetInt and qorSoundRecordSetInt. */
enum {
    QOR_SOUND_RECORD_STATUS = 0, /* get: 1 recording (or starting), 2 failed, 0 stopped or idle */
    QOR_SOUND_RECORD_VOLUME = 1, /* 0-100 (a recorder's session volume); set: values above 100 are 100 */
    QOR_SOUND_RECORD_STEREO = 2, /* 1 records two channels */
    QOR_SOUND_RECORD_RATE = 3    /* the device's rate while a recorder exists; set: only 44100 */
};

/* The sample rate every recording is delivered at. */
enum { QOR_SOUND_RECORD_DELIVERY_RATE = 44100 };

/* Error codes of qorSoundRecordGetError. */
enum {
    QOR_SOUND_RECORD_ERROR_BAD_ARGUMENT = 1,
    QOR_SOUND_RECORD_ERROR_UNAVAILABLE = 5, /* no capture device, or the recorder failed or was disconnected */
    QOR_SOUND_RECORD_ERROR_FAILED = 6,      /* the capture device did not start */
    QOR_SOUND_RECORD_ERROR_WRONG_STATE = 14 /* a start while recording, a stop while not, a setting while recording */
};

typedef int32_t (*qorSoundRecordReservedFn)(void);
typedef int32_t (*qorSoundRecordGetErrorFn)(void);
typedef int32_t (*qorSoundRecordGetIntFn)(int32_t property);                /* -1 for an unknown property */
typedef int32_t (*qorSoundRecordSetIntFn)(int32_t property, int32_t value); /* 0 or 1 */
typedef int32_t (*qorSoundRecordStartFn)(qorSoundRecordCallbackFn callback, void *userData); /* 0 or 1 */
typedef int32_t (*qorSoundRecordStopFn)(void);                                               /* 0 or 1 */

#ifdef __cplusplus
}
#endif

#endif
