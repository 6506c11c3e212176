// The compression device (device 21): decompression of gzip, zlib, LZMA-alone and stored data, from memory
// in one call or as a stream whose compressed bytes the application supplies through a read callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zlib.h>

#include "core/data/data_lzma_decoder.h"

enum CompressionType : int32_t {
    kCompressionDetect = 0,
    kCompressionStored = 1,
    kCompressionZlib = 2,
    kCompressionGzip = 3,
    kCompressionLzma = 4,
};

enum CompressionError : int32_t {
    kCompressionErrorBadParameter = 1,
    kCompressionErrorNoFreeStream = 2,
    kCompressionErrorDecoder = 6,
    kCompressionErrorOutOfMemory = 8,
    kCompressionErrorBadData = 1000,
    kCompressionErrorInputEnded = 1002,
};

inline constexpr int32_t kCompressionStreamCount = 4;
inline constexpr int32_t kCompressionZlibInputSize = 2048;
inline constexpr int32_t kCompressionLzmaWindowSize = 0x80000;
inline constexpr int32_t kCompressionPeekSize = 14;
inline constexpr int32_t kCompressionLzmaHeaderSize = 13;
inline constexpr const char *kCompressionZlibVersion = "1.1.3";

// What the read callback is asked for: copy up to length compressed bytes into buffer.
struct CompressionReadRequest {
    void *buffer;
    int32_t length;
};
// Returns the bytes copied; fewer than asked (or a negative result) ends the input for good.
using CompressionReadCallback = int32_t (*)(CompressionReadRequest *request, void *userData);

// Fields in order; the streams belong to no thread and are used under the API lock.
struct CompressionStream {
    z_stream zlib; // allocation functions stay null: zlib's own defaults
    int32_t error;
    uint8_t *inputBuffer; // 2048 bytes for zlib streams (system allocator)
    CompressionReadCallback callback;
    void *userData;
    int32_t gzipHeaderPending;
    int32_t total; // sum of the requested read lengths
    int32_t type;
    uint8_t inputEnded;
    uint8_t callDirectly;
    uint8_t peek[kCompressionPeekSize];
    int32_t peekOffset;
    int32_t peekCount;
    uint8_t lzma;
    LzmaDecoder *lzmaState;
    uint8_t *lzmaWindow;
    int32_t lzmaWindowPos;
    int32_t lzmaWindowAvailable;
    uint8_t lzmaFinished;
    uint8_t lzmaFromApplicationHeap;
    // The decoder lastly used every byte of its window without an error or a full output: when the input
    // then turns out to have ended, an LZMA stream without an end mark is complete.
    uint8_t lzmaDrained;
    uint8_t lzmaOutputFull; // the last decode filled the caller's buffer
};

// Module state (block 21), under the API lock.
struct CompressionModuleState {
    uint8_t inUse[kCompressionStreamCount];
    CompressionStream streams[kCompressionStreamCount];
    int32_t start;
};

int32_t compressionModuleStart();
void compressionModuleStop();

// The type the first bytes describe (2 to 13 bytes; fewer than 2 is stored data).
int32_t compressionDetectType(const uint8_t *bytes, int32_t count);

extern "C" {
int32_t qorCompressionDecompress(const void *input, int32_t inputLength, void **output, int32_t *outputLength,
                                 int32_t type);                                                   // 391
int32_t qorCompressionStreamClose(int32_t handle);                                                // 392
int32_t qorCompressionStreamOpen(int32_t type, CompressionReadCallback callback, void *userData); // 393
int32_t qorCompressionStreamRead(int32_t handle, void *buffer, int32_t *length);                  // 394
// 395 qorCompressionGetError and 396 qorCompressionGetErrorString are in core/device_errors.h.
}

// Seams for tests.
// The type of an open stream (0 for an invalid handle).
int32_t compressionStreamType(int32_t handle);
// The block functions of the one-call decompression (qorRealloc and qorFree of the memory device unless
// replaced; null restores them).
using CompressionBlockRealloc = void *(*)(void *address, int32_t size);
using CompressionBlockFree = void (*)(void *address);
void compressionSetBlockFunctions(CompressionBlockRealloc reallocFn, CompressionBlockFree freeFn);
