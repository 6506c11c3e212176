/* Plays media together for the end-to-end test: an MP3 track at half volume through the audio device and a
 * 1500 Hz tone on a sound channel, while it shows white frames and then a JPEG still through the video device in a
 * rectangle of its surface. It ends when the track has ended. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "qor/audio_properties.h"
#include "qor/call.h"
#include "qor/entries.h"
#include "qor/sound_channel_properties.h"
#include "qor/surface.h"

#include "app_support.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

#define LOCKED 1
#define MEDIA_PI 3.14159265358979323846

/* At the mixer's own rate the channel plays its samples one for one. */
enum { kToneRate = 44100, kToneHz = 1500, kToneAmplitude = 8000 };

static int16_t g_tone[kToneRate / 2];

static void showWhite(void) {
    const int32_t height = QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_HEIGHT);
    const int32_t pitch = QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_PITCH);
    unsigned char *pixels = (unsigned char *)QOR_CALL(T, LOCKED, qorSurfacePtrFn, qorSurfacePtr);
    if (pixels != NULL && height > 0)
        memset(pixels, 0xFF, (size_t)pitch * (size_t)height);
    QOR_CALL(T, LOCKED, qorSurfaceShowFn, qorSurfaceShow);
}

static void runMain(void) {
    for (int i = 0; i < kToneRate / 2; ++i)
        g_tone[i] = (int16_t)lrint(kToneAmplitude * sin(2.0 * MEDIA_PI * kToneHz * i / (double)kToneRate));
    QOR_CALL(T, LOCKED, qorAudioSetIntFn, qorAudioSetInt, QOR_AUDIO_INT_VOLUME, 128);
    QOR_CALL(T, LOCKED, qorAudioPlayFn, qorAudioPlay, "tone440.mp3", 1);
    const int32_t channel = QOR_CALL(T, LOCKED, qorSoundGetFreeChannelFn, qorSoundGetFreeChannel);
    QOR_CALL(T, LOCKED, qorSoundChannelSetIntFn, qorSoundChannelSetInt, channel, QOR_SOUND_CHANNEL_INT_RATE, kToneRate);
    QOR_CALL(T, LOCKED, qorSoundChannelPlayFn, qorSoundChannelPlay, channel, g_tone, kToneRate / 2, 1, 0);
    for (int i = 0; i < 3; ++i) {
        showWhite();
        QOR_CALL(T, LOCKED, qorDeviceYieldFn, qorDeviceYield, 20);
    }
    /* The still covers the middle of the surface: a quarter of its size in from each side. */
    const int32_t width = QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_WIDTH);
    const int32_t height = QOR_CALL(T, LOCKED, qorSurfaceGetIntFn, qorSurfaceGetInt, QOR_SURFACE_INT_HEIGHT);
    QOR_CALL(T, LOCKED, qorVideoPlayFn, qorVideoPlay, "still.jpg", 1, width / 4, height / 4, width / 2, height / 2);
    for (int i = 0; i < 300 && QOR_CALL(T, LOCKED, qorAudioIsPlayingFn, qorAudioIsPlaying); ++i)
        QOR_CALL(T, LOCKED, qorDeviceYieldFn, qorDeviceYield, 10);
    QOR_CALL(T, LOCKED, qorDeviceYieldFn, qorDeviceYield, 300); /* the last sound reaches the output */
}

const char *_TzAppEntry(const void *argument) { return appEntry(argument, runMain); }
