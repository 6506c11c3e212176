// The table through which the platform library reaches the media decoding library (libqorav.so, which links FFmpeg):
// the decoding library is loaded on the first use of a decoder or a scaler, not at every process's start. Objects
// cross as opaque pointers; every entry is noexcept and reports failures as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/av/av_decoder.h"

namespace av {

// Everything the accessors of a decoder show, copied out after each call that may change it.
struct AudioInfo {
    AudioDecoder::Output output;
    double lengthSeconds = -1;
    std::string error;
};
struct VideoInfo {
    int width = 0, height = 0;
    double displayAspect = 1, frameRate = 0, lengthSeconds = -1, frameSeconds = 0;
    std::string error;
};

struct LibraryEntries {
    uint32_t size; // sizeof(LibraryEntries) of the library's build: a table of another shape is refused

    void *(*audioOpen)(const Input &input, AudioDecoder::Output output, std::string *error,
                       const Limits &limits) noexcept;
    void (*audioClose)(void *decoder) noexcept;
    void (*audioInfo)(const void *decoder, AudioInfo *info) noexcept;
    bool (*audioDescribe)(const void *decoder, std::string *text) noexcept;
    Status (*audioRead)(void *decoder, std::vector<float> *out, size_t maxFrames) noexcept;
    bool (*audioSeek)(void *decoder, int64_t frame) noexcept;
    void (*audioSetLimits)(void *decoder, const Limits &limits) noexcept;

    void *(*videoOpen)(const Input &input, int threads, std::string *error, const Limits &limits) noexcept;
    void (*videoClose)(void *decoder) noexcept;
    void (*videoInfo)(const void *decoder, VideoInfo *info) noexcept;
    bool (*videoDescribe)(const void *decoder, std::string *text) noexcept;
    Status (*videoRead)(void *decoder) noexcept;
    const AVFrame *(*videoFrame)(const void *decoder) noexcept;
    void (*videoSetLimits)(void *decoder, const Limits &limits) noexcept;

    void *(*scalerCreate)() noexcept;
    void (*scalerDestroy)(void *scaler) noexcept;
    bool (*scalerScale)(void *scaler, const AVFrame *picture, int srcX, int srcY, int srcWidth, int srcHeight,
                        uint8_t *dst, int dstStride, int dstWidth, int dstHeight) noexcept;
};

} // namespace av

// The decoding library's one export.
#define QOR_AV_ENTRIES_SYMBOL "qorAvLibraryEntries"
extern "C" const av::LibraryEntries *qorAvLibraryEntries();
