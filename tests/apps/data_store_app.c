/* Puts numbered 60,000-byte blocks into the secure storage for ever, for the tests that kill qor-run part-way
 * through a put. It first reads the block the store holds and prints "store held N" (N = -1 when the store is
 * empty) or "store lost ERROR" when the block cannot be read or is not one of its blocks; then it prints
 * "store put N" before each put of block N, counting on from the block it found. Every line is flushed at once
 * so that the test sees the last one printed before the kill. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/entries.h"

#include "app_support.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

enum { kBlockSize = 60000 };

static unsigned char g_block[kBlockSize];
static unsigned char g_read[kBlockSize];

/* Block n: its number in the first four bytes, then bytes of a generator seeded by the number. */
static void makeBlock(uint32_t n, unsigned char *out) {
    uint32_t x = n * 2654435761u + 1u;
    for (size_t i = 0; i < kBlockSize; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = (unsigned char)x;
    }
    memcpy(out, &n, sizeof n);
}

static void say(const char *what, long long value) {
    printf("store %s %lld\n", what, value);
    fflush(stdout);
}

static void runMain(void) {
    long long held = -1;
    if (QOR_CALL(T, 1, qorFileCheckExistsFn, qorFileCheckExists, "ram://appdata.zpk")) {
        if (QOR_CALL(T, 1, qorSecureStorageGetFn, qorSecureStorageGet, g_read, kBlockSize) != 0) {
            say("lost", QOR_CALL(T, 1, qorGetErrorFn, qorSecureStorageGetError));
            return;
        }
        uint32_t n;
        memcpy(&n, g_read, sizeof n);
        makeBlock(n, g_block);
        if (memcmp(g_block, g_read, kBlockSize) != 0) {
            say("lost", -1);
            return;
        }
        held = n;
    }
    say("held", held);
    for (uint32_t n = (uint32_t)(held + 1);; ++n) {
        makeBlock(n, g_block);
        say("put", n);
        if (QOR_CALL(T, 1, qorSecureStoragePutFn, qorSecureStoragePut, g_block, kBlockSize) != 0) {
            say("failed", QOR_CALL(T, 1, qorGetErrorFn, qorSecureStorageGetError));
            return;
        }
    }
}

const char *_TzAppEntry(const void *argument) { return appEntry(argument, runMain); }
