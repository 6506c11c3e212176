// A small LZMA decoder interface in the shape the compression streams use (allocate from the 5 property
// bytes, initialise, decode with a finish mode and a status, free, all through one allocator pair), served
// by liblzma's raw LZMA1 decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include <lzma.h>

inline constexpr size_t kLzmaPropsSize = 5;

// The allocator pair the decoder takes all of its memory from.
struct LzmaAllocator {
    void *(*Alloc)(const LzmaAllocator *self, size_t size);
    void (*Free)(const LzmaAllocator *self, void *address);
    void *context;
};

enum LzmaFinishMode : int32_t {
    LZMA_FINISH_ANY = 0, // stop wherever the input or the output runs out
    LZMA_FINISH_END = 1, // the caller says the stream ends with this output
};

enum LzmaStatus : int32_t {
    kLzmaStatusNotSpecified = 0,
    kLzmaStatusFinishedWithMark = 1,
    kLzmaStatusNotFinished = 2, // the output is full
    kLzmaStatusNeedsMoreInput = 3,
    kLzmaStatusMaybeFinishedWithoutMark = 4, // every input byte was used and output room remains
};

enum LzmaResult : int32_t {
    kLzmaOk = 0,
    kLzmaErrorData = 1,
    kLzmaErrorMemory = 2,
    kLzmaErrorUnsupported = 4,
    kLzmaErrorParameter = 5,
};

// Lives wherever the caller chose (the compression streams put it on the same heap as the decoder memory).
struct LzmaDecoder {
    lzma_stream stream;
    lzma_allocator bridge; // forwards liblzma's requests to `allocator`
    const LzmaAllocator *allocator;
    uint8_t allocated;
    uint8_t ended;
};

// Reads the property byte and the dictionary size and makes the decoder's memory. kLzmaErrorUnsupported for
// properties the decoder cannot use (liblzma also refuses lc + lp above 4), kLzmaErrorMemory when the memory
// cannot be had.
LzmaResult lzmaDecoderAllocate(LzmaDecoder *decoder, const uint8_t *props, size_t propsSize,
                               const LzmaAllocator *allocator);
// Prepares a freshly allocated decoder for the first byte of a stream.
void lzmaDecoderInit(LzmaDecoder *decoder);
// Decodes from src into dest; on return *srcLen and *destLen hold the bytes used and made.
LzmaResult lzmaDecoderDecode(LzmaDecoder *decoder, uint8_t *dest, size_t *destLen, const uint8_t *src, size_t *srcLen,
                             LzmaFinishMode finishMode, LzmaStatus *status);
// Gives the decoder's memory back through the allocator pair. Safe on a decoder never allocated.
void lzmaDecoderFree(LzmaDecoder *decoder);
