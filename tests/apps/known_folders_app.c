/* Reads a file of the user's known folders through win8:// and reports in ram://known.txt what it saw: the
 * size, the whole text, the last four bytes (a seek from the end), whether a missing file exists, and what a
 * write-open gets. When the known folder also holds shared.bin (the run makes the local folder a known folder
 * too), it reads that file through win8://, changes it through ram:// and reads on, and reports in
 * ram://shared.txt what the second read saw where the change went. */
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/entries.h"

#include "app_support.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

static void readAcrossAChange(void) {
    char first[512], second[512];
    char report[128];
    if (!QOR_CALL(T, 1, qorFileCheckExistsFn, qorFileCheckExists, "win8://Docs/shared.bin"))
        return;
    int32_t r = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "win8://Docs/shared.bin", "rb");
    int32_t n1 = QOR_CALL(T, 1, qorFileReadFn, qorFileRead, first, 1, (int32_t)sizeof first, r);
    int32_t w = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "ram://shared.bin", "r+b");
    QOR_CALL(T, 1, qorFileSeekFn, qorFileSeek, w, 600, 0);
    QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, "CHANGED", 1, 7, w);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, w);
    int32_t n2 = QOR_CALL(T, 1, qorFileReadFn, qorFileRead, second, 1, (int32_t)sizeof second, r);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, r);
    snprintf(report, sizeof report, "first=%d second=%d at600=%.7s\n", n1, n2, n2 >= 95 ? second + 88 : "-");
    int32_t out = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "ram://shared.txt", "w");
    if (out == 0)
        return;
    QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, report, 1, (int32_t)strlen(report), out);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, out);
}

static void runMain(void) {
    char report[1024];
    char text[256] = "";
    char tail[5] = "";
    int32_t size = -1;
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "win8://Docs/note.txt", "rb");
    if (h != 0) {
        size = QOR_CALL(T, 1, qorFileGetSizeFn, qorFileGetSize, h);
        int32_t n = QOR_CALL(T, 1, qorFileReadFn, qorFileRead, text, 1, (int32_t)sizeof text - 1, h);
        text[n > 0 ? n : 0] = '\0';
        if (QOR_CALL(T, 1, qorFileSeekFn, qorFileSeek, h, -4, 2) == 0) {
            n = QOR_CALL(T, 1, qorFileReadFn, qorFileRead, tail, 1, 4, h);
            tail[n > 0 ? n : 0] = '\0';
        }
        QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
    }
    int missing = QOR_CALL(T, 1, qorFileCheckExistsFn, qorFileCheckExists, "win8://Docs/missing.txt");
    int32_t w = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "win8://Docs/note.txt", "r+");
    int32_t werr = QOR_CALL(T, 1, qorGetErrorFn, qorFileGetError);
    snprintf(report, sizeof report, "open=%d size=%d text=%s tail=%s missing=%d write-open=%d error=%d\n", h != 0, size,
             text, tail, missing, w, werr);
    int32_t out = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "ram://known.txt", "w");
    if (out == 0)
        return;
    QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, report, 1, (int32_t)strlen(report), out);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, out);
    readAcrossAChange();
}

const char *_TzAppEntry(const void *argument) { return appEntry(argument, runMain); }
