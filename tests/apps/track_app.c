/* Plays one compressed track through the audio device for the end-to-end track tests. Its [TRACK] settings name
 * the package file (File), whether it goes in as bytes read from the package (FromBuffer=1) and whether it pauses
 * and seeks part-way (Seek=1): then it pauses once the track has played 600 ms, waits 400 ms, moves the position
 * to 1500 ms and resumes. It writes what the device reported into ram://track.txt: the play's result, the duration,
 * the positions at the pause, after the wait and after the seek, and the stopped callbacks it heard. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qor/audio_properties.h"
#include "qor/call.h"
#include "qor/entries.h"

#include "app_support.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

#define LOCKED 1

static int32_t g_stopped; /* the stopped callbacks heard */

static int32_t settingInt(const char *key) {
    int32_t value = 0;
    if (QOR_CALL(T, LOCKED, qorConfigGetIntFn, qorConfigGetInt, "TRACK", key, &value) != 0)
        return 0;
    return value;
}

static int32_t playFromBuffer(const char *file) {
    const int32_t h = QOR_CALL(T, LOCKED, qorFileOpenFn, qorFileOpen, file, "rb");
    if (h == 0)
        return -1;
    const int32_t size = QOR_CALL(T, LOCKED, qorFileGetSizeFn, qorFileGetSize, h);
    void *data = size > 0 ? malloc((size_t)size) : NULL;
    int32_t result = -1;
    if (data != NULL && QOR_CALL(T, LOCKED, qorFileReadFn, qorFileRead, data, 1, size, h) == size)
        result = QOR_CALL(T, LOCKED, qorAudioPlayFromBufferFn, qorAudioPlayFromBuffer, data, size, 1);
    QOR_CALL(T, LOCKED, qorFileCloseFn, qorFileClose, h);
    free(data); /* the device has written the bytes to a file of its own */
    return result;
}

static int32_t position(void) { return QOR_CALL(T, LOCKED, qorAudioGetIntFn, qorAudioGetInt, QOR_AUDIO_INT_POSITION); }

static void runMain(void) {
    char file[256] = "";
    QOR_CALL(T, LOCKED, qorConfigGetStringFn, qorConfigGetString, "TRACK", "File", file);
    QOR_CALL(T, LOCKED, qorAudioRegisterFn, qorAudioRegister, 2, countCalls, &g_stopped);
    const int32_t result =
        settingInt("FromBuffer") ? playFromBuffer(file) : QOR_CALL(T, LOCKED, qorAudioPlayFn, qorAudioPlay, file, 1);
    int32_t duration = 0, paused = -1, held = -1, seeked = -1;
    const int64_t giveUp = nowMs() + 10000;
    while (result == 0 && duration == 0 && nowMs() < giveUp) {
        duration = QOR_CALL(T, LOCKED, qorAudioGetIntFn, qorAudioGetInt, QOR_AUDIO_INT_DURATION);
        QOR_CALL(T, LOCKED, qorDeviceYieldFn, qorDeviceYield, 1);
    }
    if (result == 0 && settingInt("Seek")) {
        while (position() < 600 && nowMs() < giveUp)
            QOR_CALL(T, LOCKED, qorDeviceYieldFn, qorDeviceYield, 1);
        QOR_CALL(T, LOCKED, qorAudioPauseFn, qorAudioPause);
        paused = position();
        yieldMs(400);
        held = position();
        QOR_CALL(T, LOCKED, qorAudioSetIntFn, qorAudioSetInt, QOR_AUDIO_INT_POSITION, 1500);
        seeked = position();
        QOR_CALL(T, LOCKED, qorAudioResumeFn, qorAudioResume);
    }
    while (QOR_CALL(T, LOCKED, qorAudioIsPlayingFn, qorAudioIsPlaying) && nowMs() < giveUp + 10000)
        yieldMs(10);
    yieldMs(300); /* the last sound reaches the output, the queued callback runs */
    char report[256];
    const int n = snprintf(report, sizeof report, "play %d\nduration %d\npaused %d\nheld %d\nseeked %d\nstopped %d\n",
                           (int)result, (int)duration, (int)paused, (int)held, (int)seeked, (int)g_stopped);
    writeTextFile("ram://track.txt", report, n);
}

const char *_TzAppEntry(const void *argument) { return appEntry(argument, runMain); }
