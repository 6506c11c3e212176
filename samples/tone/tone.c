/* Plays one second of a 440 Hz tone on sound channel 0 at 44100 Hz, waits until the channel is free again,
 * and returns. Run it with `qor-run --package <this package> --audio tone.wav` to hear the mixer. */
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define TONE_PI 3.14159265358979323846

#include "qor/api_index.h"
#include "qor/platform_table.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

typedef void (*EnterFn)(uint8_t, void *);
typedef void (*LeaveFn)(uint8_t);
typedef int32_t (*SetIntFn)(int32_t, int32_t, int32_t);
typedef int32_t (*GetIntFn)(int32_t, int32_t);
typedef int32_t (*PlayFn)(int32_t, int16_t *, int32_t, int32_t, int32_t);

enum { kRate = 44100, kToneHz = 440, kAmplitude = 16000 };

static const qorPlatformFunctionTable *g_table;
static int16_t g_tone[kRate];

static void *entry(int index) { return g_table->table[index]; }
static void enter(void *fn) { ((EnterFn)entry(QOR_INDEX_qorDeviceApiEnter))(1, fn); }
static void leave(void) { ((LeaveFn)entry(QOR_INDEX_qorDeviceApiLeave))(1); }

static void playTone(void) {
    for (int i = 0; i < kRate; ++i) {
        g_tone[i] = (int16_t)lrint(kAmplitude * sin(2.0 * TONE_PI * kToneHz * i / (double)kRate));
    }
    SetIntFn setInt = (SetIntFn)entry(QOR_INDEX_qorSoundChannelSetInt);
    PlayFn play = (PlayFn)entry(QOR_INDEX_qorSoundChannelPlay);
    GetIntFn getInt = (GetIntFn)entry(QOR_INDEX_qorSoundChannelGetInt);
    enter((void *)setInt);
    setInt(0, 1, kRate);
    leave();
    enter((void *)play);
    play(0, g_tone, kRate, 1, 0);
    leave();
    /* Wait (at most ten seconds) until the channel has played out. */
    for (int i = 0; i < 1000; ++i) {
        struct timespec ten = {0, 10 * 1000 * 1000};
        nanosleep(&ten, NULL);
        enter((void *)getInt);
        int32_t playing = getInt(0, 4);
        leave();
        if (playing == 0)
            break;
    }
    /* Let the last buffer reach the output. */
    struct timespec rest = {0, 300 * 1000 * 1000};
    nanosleep(&rest, NULL);
}

const char *_TzAppEntry(const void *argument) {
    if (!g_table) {
        g_table = (const qorPlatformFunctionTable *)argument;
        return NULL;
    }
    /* A test that runs this sample learns from this file that the main ran. */
    const char *marker = getenv("QOR_TONE_MARKER");
    if (marker != NULL) {
        FILE *f = fopen(marker, "w");
        if (f != NULL)
            fclose(f);
    }
    playTone();
    return NULL;
}
