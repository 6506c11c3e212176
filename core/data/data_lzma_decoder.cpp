/*
 * Adapts liblzma's raw LZMA1 decoder to a small interface with its own results, statuses and
 * allocator pair. Allocation reads the property bytes and sets up the stream, decoding then runs
 * in as many calls as the caller likes, and freeing ends the stream. The liblzma stream in the
 * decoder carries the state between calls, and two flags record whether it exists and whether its
 * end was reached.
 */
#include "core/data/data_lzma_decoder.h"

#include <cstring>
#include <limits>

namespace {

void *bridgeAlloc(void *opaque, size_t count, size_t size) {
    auto *allocator = static_cast<const LzmaAllocator *>(opaque);
    // Refuses a product that would wrap and yield too small a block; the test for zero size avoids
    // dividing by zero.
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size)
        return nullptr;
    return allocator->Alloc(allocator, count * size);
}

void bridgeFree(void *opaque, void *address) {
    auto *allocator = static_cast<const LzmaAllocator *>(opaque);
    // Null is dropped here, so the caller's Free never receives it.
    if (address != nullptr)
        allocator->Free(allocator, address);
}

LzmaResult fromLzmaRet(lzma_ret ret) {
    switch (ret) {
    case LZMA_OK:
    case LZMA_STREAM_END:
        return kLzmaOk;
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
        return kLzmaErrorMemory;
    case LZMA_OPTIONS_ERROR:
        return kLzmaErrorUnsupported;
    case LZMA_PROG_ERROR:
        return kLzmaErrorParameter;
    default:
        return kLzmaErrorData;
    }
}

} // namespace

LzmaResult lzmaDecoderAllocate(LzmaDecoder *decoder, const uint8_t *props, size_t propsSize,
                               const LzmaAllocator *allocator) {
    if (decoder == nullptr || props == nullptr || allocator == nullptr || propsSize < kLzmaPropsSize)
        return kLzmaErrorParameter;
    // Overwrites whatever the decoder held, so one still allocated must be freed first. It also
    // leaves `allocated` at 0 on the error returns below.
    std::memset(decoder, 0, sizeof *decoder);
    decoder->stream = LZMA_STREAM_INIT;
    decoder->allocator = allocator;
    decoder->bridge.alloc = bridgeAlloc;
    decoder->bridge.free = bridgeFree;
    decoder->bridge.opaque = const_cast<LzmaAllocator *>(allocator);
    // Points into the decoder itself, so the structure must stay at the same address until it is
    // freed. The caller's allocator must live as long.
    decoder->stream.allocator = &decoder->bridge;

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_ret ret = lzma_properties_decode(&filters[0], &decoder->bridge, props, kLzmaPropsSize);
    if (ret != LZMA_OK)
        return fromLzmaRet(ret);
    // The raw decoder keeps its own copy of the options.
    ret = lzma_raw_decoder(&decoder->stream, filters);
    // The options came from the bridge in lzma_properties_decode and are given back whether or not
    // the decoder was made.
    bridgeFree(decoder->bridge.opaque, filters[0].options);
    if (ret != LZMA_OK) {
        lzma_end(&decoder->stream);
        return fromLzmaRet(ret);
    }
    decoder->allocated = 1;
    return kLzmaOk;
}

void lzmaDecoderInit(LzmaDecoder *decoder) {
    // A raw decoder is ready for a stream as soon as it exists; a stream that ended stays ended.
    if (decoder != nullptr)
        decoder->ended = 0;
}

LzmaResult lzmaDecoderDecode(LzmaDecoder *decoder, uint8_t *dest, size_t *destLen, const uint8_t *src, size_t *srcLen,
                             LzmaFinishMode finishMode, LzmaStatus *status) {
    (void)finishMode; // liblzma decodes as far as it can either way; the end is judged by the caller
    *status = kLzmaStatusNotSpecified;
    if (decoder == nullptr || !decoder->allocated) {
        *destLen = 0;
        *srcLen = 0;
        return kLzmaErrorParameter;
    }
    // Past the end mark liblzma is not called again; the call reports zero bytes used and made.
    if (decoder->ended) {
        *destLen = 0;
        *srcLen = 0;
        *status = kLzmaStatusFinishedWithMark;
        return kLzmaOk;
    }
    lzma_stream &s = decoder->stream;
    s.next_in = src;
    s.avail_in = *srcLen;
    s.next_out = dest;
    s.avail_out = *destLen;
    lzma_ret ret = lzma_code(&s, LZMA_RUN);
    // avail_in now holds what is left: 100 bytes given with 30 left means 70 used. Both lengths
    // are stored before the result is judged, so they are valid on errors too.
    size_t used = *srcLen - s.avail_in;
    size_t made = *destLen - s.avail_out;
    *srcLen = used;
    *destLen = made;
    // The buffers belong to the caller and may be gone by the next call, so no pointer to them is
    // kept.
    s.next_in = nullptr;
    s.next_out = nullptr;
    switch (ret) {
    case LZMA_STREAM_END:
        decoder->ended = 1;
        *status = kLzmaStatusFinishedWithMark;
        return kLzmaOk;
    case LZMA_OK:
    case LZMA_BUF_ERROR: // no progress possible with what was given: more input is needed
        // Full output is tested first, so when both buffers run out together the status is
        // NotFinished.
        if (s.avail_out == 0)
            *status = kLzmaStatusNotFinished;
        else if (s.avail_in == 0)
            *status = kLzmaStatusMaybeFinishedWithoutMark;
        else
            *status = kLzmaStatusNeedsMoreInput;
        return kLzmaOk;
    default:
        return fromLzmaRet(ret);
    }
}

void lzmaDecoderFree(LzmaDecoder *decoder) {
    if (decoder == nullptr || !decoder->allocated)
        return;
    lzma_end(&decoder->stream);
    // Makes a second free do nothing and a later decode return a parameter error.
    decoder->allocated = 0;
}
