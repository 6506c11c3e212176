// The decoding library's table: each entry calls the decoders and the scaler of this library, which are hidden
// inside it (the platform library's classes of the same names forward here).
#include "platform/av/av_entries.h"

#include <memory>
#include <new>

namespace {

using av::AudioDecoder;
using av::PictureScaler;
using av::VideoDecoder;

// Adapts the decoder and scaler classes to plain functions gathered in one constant table. An open
// or create entry gives up ownership of a new object as a void pointer, the other entries cast it
// back to the same class, and the matching close or destroy entry deletes it. A caller therefore
// passes a pointer only to entries of its own kind and closes it once. No exception may leave a
// noexcept function, so the entries that copy texts catch what the copying throws.
void *audioOpen(const av::Input &input, AudioDecoder::Output output, std::string *error,
                const av::Limits &limits) noexcept {
    return AudioDecoder::open(input, output, error, limits).release();
}
void audioClose(void *d) noexcept { delete static_cast<AudioDecoder *>(d); }
void audioInfo(const void *d, av::AudioInfo *info) noexcept {
    const auto *a = static_cast<const AudioDecoder *>(d);
    info->output = a->output();
    info->lengthSeconds = a->lengthSeconds();
    // Copying the message may allocate and throw. The plain values above are already stored by
    // then, so a failed copy costs only the text.
    try {
        info->error = a->error();
    } catch (...) {
        info->error.clear();
    }
}
bool audioDescribe(const void *d, std::string *text) noexcept {
    // If describe() throws, the assignment never happens and the caller's text stays as it was.
    try {
        *text = static_cast<const AudioDecoder *>(d)->describe();
        return true;
    } catch (...) {
        return false;
    }
}
av::Status audioRead(void *d, std::vector<float> *out, size_t maxFrames) noexcept {
    return static_cast<AudioDecoder *>(d)->read(out, maxFrames);
}
bool audioSeek(void *d, int64_t frame) noexcept { return static_cast<AudioDecoder *>(d)->seek(frame); }
void audioSetLimits(void *d, const av::Limits &limits) noexcept { static_cast<AudioDecoder *>(d)->setLimits(limits); }

void *videoOpen(const av::Input &input, int threads, std::string *error, const av::Limits &limits) noexcept {
    return VideoDecoder::open(input, threads, error, limits).release();
}
void videoClose(void *d) noexcept { delete static_cast<VideoDecoder *>(d); }
void videoInfo(const void *d, av::VideoInfo *info) noexcept {
    const auto *v = static_cast<const VideoDecoder *>(d);
    info->width = v->width();
    info->height = v->height();
    info->displayAspect = v->displayAspect();
    info->frameRate = v->frameRate();
    info->lengthSeconds = v->lengthSeconds();
    info->frameSeconds = v->frameSeconds();
    try {
        info->error = v->error();
    } catch (...) {
        info->error.clear();
    }
}
bool videoDescribe(const void *d, std::string *text) noexcept {
    try {
        *text = static_cast<const VideoDecoder *>(d)->describe();
        return true;
    } catch (...) {
        return false;
    }
}
av::Status videoRead(void *d) noexcept { return static_cast<VideoDecoder *>(d)->read(); }
const AVFrame *videoFrame(const void *d) noexcept { return static_cast<const VideoDecoder *>(d)->frame(); }
void videoSetLimits(void *d, const av::Limits &limits) noexcept { static_cast<VideoDecoder *>(d)->setLimits(limits); }

// The nothrow form turns a failed allocation into null, where a thrown bad_alloc would end the
// process at the noexcept boundary.
void *scalerCreate() noexcept { return new (std::nothrow) PictureScaler(); }
void scalerDestroy(void *s) noexcept { delete static_cast<PictureScaler *>(s); }
bool scalerScale(void *s, const AVFrame *picture, int srcX, int srcY, int srcWidth, int srcHeight, uint8_t *dst,
                 int dstStride, int dstWidth, int dstHeight) noexcept {
    return static_cast<PictureScaler *>(s)->scale(picture, srcX, srcY, srcWidth, srcHeight, dst, dstStride, dstWidth,
                                                  dstHeight);
}

// The entries are matched by position, so they must follow the order of the struct. The compiler
// does not catch every swap: audioClose and videoClose have the same type.
const av::LibraryEntries kEntries{
    sizeof(av::LibraryEntries),
    audioOpen,
    audioClose,
    audioInfo,
    audioDescribe,
    audioRead,
    audioSeek,
    audioSetLimits,
    videoOpen,
    videoClose,
    videoInfo,
    videoDescribe,
    videoRead,
    videoFrame,
    videoSetLimits,
    scalerCreate,
    scalerDestroy,
    scalerScale,
};

} // namespace

// C linkage keeps the name unmangled for the lookup by string. The table is static, so the caller
// must not free it.
extern "C" __attribute__((visibility("default"))) const av::LibraryEntries *qorAvLibraryEntries() { return &kEntries; }
