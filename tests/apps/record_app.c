/* Records through qorSoundRecord until it has RECORD_SAMPLES samples (mono unless RECORD_STEREO), then stops. It
 * writes the first RECORD_SAMPLES samples into ram://record.raw (16-bit, the machine's byte order) and a report
 * into ram://record.txt: the members' results and errors, the properties, the number of callbacks, the largest
 * piece, and whether a callback came after the stop. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/entries.h"
#include "qor/sound_record.h"

#ifndef RECORD_SAMPLES
#define RECORD_SAMPLES 22050
#endif
#ifdef RECORD_STEREO
#define RECORD_STEREO_VALUE 1
#else
#define RECORD_STEREO_VALUE 0
#endif

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

static const qorPlatformFunctionTable *T;
static void *g_record[QOR_SOUND_RECORD_MEMBER_COUNT];

/* Written by the callback on the capture thread; the main thread reads the counts atomically. */
static int16_t g_samples[RECORD_SAMPLES];
static int32_t g_have;
static int32_t g_calls;
static int32_t g_largest;
static int32_t g_stopped;
static int32_t g_afterStop;

static int32_t onRecord(qorSoundRecordBuffer *buffer, void *user) {
    (void)user;
    if (__atomic_load_n(&g_stopped, __ATOMIC_ACQUIRE))
        __atomic_store_n(&g_afterStop, 1, __ATOMIC_RELEASE);
    int32_t have = __atomic_load_n(&g_have, __ATOMIC_RELAXED);
    int32_t take = buffer->sampleCount;
    if (take > RECORD_SAMPLES - have)
        take = RECORD_SAMPLES - have;
    if (take > 0)
        memcpy(g_samples + have, buffer->samples, (size_t)take * sizeof(int16_t));
    if (buffer->sampleCount > g_largest)
        g_largest = buffer->sampleCount;
    __atomic_store_n(&g_calls, g_calls + 1, __ATOMIC_RELAXED);
    __atomic_store_n(&g_have, have + take, __ATOMIC_RELEASE);
    return 0;
}

static void writeFile(const char *path, const void *data, int32_t length) {
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, path, "wb");
    if (h == 0)
        return;
    if (length > 0)
        QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, data, 1, length, h);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
}

const char *_TzAppEntry(const void *argument) {
    if (argument != NULL) {
        T = (const qorPlatformFunctionTable *)argument;
        return NULL;
    }
    char report[512];
    if (QOR_CALL(T, 1, qorExtGetFunctionsFn, qorExtGetFunctions, "qorSoundRecord", g_record,
                 (int32_t)sizeof g_record) != 0) {
        snprintf(report, sizeof report, "record=unavailable\n");
        writeFile("ram://record.txt", report, (int32_t)strlen(report));
        return NULL;
    }
    const qorSoundRecordGetErrorFn getError = (qorSoundRecordGetErrorFn)g_record[QOR_SOUND_RECORD_MEMBER_GET_ERROR];
    const qorSoundRecordGetIntFn getInt = (qorSoundRecordGetIntFn)g_record[QOR_SOUND_RECORD_MEMBER_GET_INT];
    const qorSoundRecordSetIntFn setInt = (qorSoundRecordSetIntFn)g_record[QOR_SOUND_RECORD_MEMBER_SET_INT];
    const int32_t set = setInt(QOR_SOUND_RECORD_STEREO, RECORD_STEREO_VALUE);
    const int32_t start = ((qorSoundRecordStartFn)g_record[QOR_SOUND_RECORD_MEMBER_START])(onRecord, NULL);
    const int32_t startError = getError();
    const int32_t rate = getInt(QOR_SOUND_RECORD_RATE);
    /* At most about 20 seconds; yields of 10 ms or more always wait. */
    for (int tries = 0; start == 0 && tries < 2000 && __atomic_load_n(&g_have, __ATOMIC_ACQUIRE) < RECORD_SAMPLES;
         ++tries)
        QOR_CALL(T, 1, qorDeviceYieldFn, qorDeviceYield, 10);
    const int32_t status = getInt(QOR_SOUND_RECORD_STATUS);
    const int32_t stop = ((qorSoundRecordStopFn)g_record[QOR_SOUND_RECORD_MEMBER_STOP])();
    const int32_t stopError = getError();
    __atomic_store_n(&g_stopped, 1, __ATOMIC_RELEASE);
    /* A callback after the stop would show here. */
    QOR_CALL(T, 1, qorDeviceYieldFn, qorDeviceYield, 100);
    const int32_t have = __atomic_load_n(&g_have, __ATOMIC_ACQUIRE);
    writeFile("ram://record.raw", g_samples, have * (int32_t)sizeof(int16_t));
    snprintf(report, sizeof report,
             "set=%d start=%d error=%d rate=%d status=%d stop=%d error=%d samples=%d calls=%s largest=%d "
             "after-stop=%d\n",
             set, start, startError, rate, status, stop, stopError, have,
             __atomic_load_n(&g_calls, __ATOMIC_RELAXED) > 0 ? "some" : "none", g_largest,
             __atomic_load_n(&g_afterStop, __ATOMIC_ACQUIRE));
    writeFile("ram://record.txt", report, (int32_t)strlen(report));
    return NULL;
}
