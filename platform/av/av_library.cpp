// The decoders and the scaler as the platform library's users see them: each forwards to the media decoding library
// (libqorav.so, beside this library), which is loaded on the first decoder or scaler that is used. A process that
// plays no media never loads FFmpeg and the libraries it brings, which would otherwise take most of every start.
#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/av/av_decoder.h"
#include "platform/av/av_entries.h"

namespace av {

namespace {

// Gives the public classes their bodies as thin shells over a function table fetched from a
// library at run time. library() loads it once per process and remembers the outcome, table or
// failure text, for the decoders and the scaler alike. Opening a decoder fetches the table, has it
// create the real object and stores both in a State, whose destructor gives the object back
// through the same table. Later calls go through that State, and reading or seeking also refreshes
// the values copied into the shell.
struct Library {
    const LibraryEntries *entries = nullptr;
    std::string failure;
};

void loadLibrary(Library *lib) noexcept {
    try {
        // The decoding library lies in the folder of this library.
        Dl_info self{};
        std::string path = QOR_AV_LIBRARY_NAME;
        // dladdr tells which file holds this very function. From "/opt/x/lib/liba.so" the path
        // becomes "/opt/x/lib/" plus the library's name; without a slash the bare name is left to
        // the loader's search.
        if (::dladdr(reinterpret_cast<void *>(&loadLibrary), &self) != 0 && self.dli_fname != nullptr) {
            const std::string mine = self.dli_fname;
            const size_t slash = mine.rfind('/');
            if (slash != std::string::npos)
                path = mine.substr(0, slash + 1) + QOR_AV_LIBRARY_NAME;
        }
        // RTLD_NOW makes an unresolved function fail here, with a message, instead of in the
        // middle of a later call. RTLD_LOCAL keeps the library's symbols out of the lookups of
        // others, which matters as both sides have classes of the same names.
        void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // dlerror may return null, from which no string can be built, so the path takes its
            // place.
            const char *why = ::dlerror();
            lib->failure = "the media decoding library cannot be loaded: " + std::string(why ? why : path);
            return;
        }
        // Never unloaded: the codecs keep state of their own for the process's life.
        using EntriesFn = const LibraryEntries *(*)();
        auto fn = reinterpret_cast<EntriesFn>(::dlsym(handle, QOR_AV_ENTRIES_SYMBOL));
        const LibraryEntries *entries = fn != nullptr ? fn() : nullptr;
        // The size is compared before any function pointer is used, since a table of another
        // layout would put other functions in their places.
        if (entries == nullptr || entries->size != sizeof(LibraryEntries)) {
            lib->failure = "the media decoding library " + path + " has no table of this build";
            return;
        }
        lib->entries = entries;
    } catch (...) {
        // Building a text ran out of memory. The failure text may then be empty, and library()
        // uses a fixed message instead.
        lib->entries = nullptr;
    }
}

// The table, or null with why (when asked).
const LibraryEntries *library(std::string *why) noexcept {
    static Library lib;
    static std::once_flag once;
    try {
        // loadLibrary returns normally even when it fails, which uses up the flag: a failed load
        // is not tried again. call_once also makes the result visible to other threads, so reading
        // it below needs no lock.
        std::call_once(once, loadLibrary, &lib);
    } catch (...) {
        return nullptr;
    }
    if (lib.entries == nullptr && why != nullptr) {
        // The message is a best effort: if copying it throws, the caller still gets null.
        try {
            *why = lib.failure.empty() ? std::string("the media decoding library cannot be loaded") : lib.failure;
        } catch (...) {
        }
    }
    return lib.entries;
}

} // namespace

// ---- the audio decoder

struct AudioDecoder::State {
    const LibraryEntries *e = nullptr;
    void *impl = nullptr;
    // `e` has to be set before `impl`, since a non-null `impl` is closed through it. A State that
    // was never filled closes nothing.
    ~State() {
        if (impl != nullptr)
            e->audioClose(impl);
    }
};

namespace {

// Copies the real decoder's values into the shell. Swapping the text cannot throw, and the shell's
// old text goes away with `info`.
void syncAudio(const LibraryEntries *e, const void *impl, AudioDecoder::Output *output, double *length,
               std::string *error) noexcept {
    AudioInfo info;
    e->audioInfo(impl, &info);
    *output = info.output;
    *length = info.lengthSeconds;
    error->swap(info.error);
}

} // namespace

// Defaulted here, where State is complete, because destroying s_ needs its full definition.
AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::open(const Input &input, Output output, std::string *error,
                                                 const Limits &limits) noexcept {
    const LibraryEntries *e = library(error);
    if (e == nullptr)
        return nullptr;
    void *impl = e->audioOpen(input, output, error, limits);
    if (impl == nullptr)
        return nullptr;
    std::unique_ptr<AudioDecoder> d(new (std::nothrow) AudioDecoder());
    if (d)
        d->s_.reset(new (std::nothrow) State());
    if (!d || !d->s_) {
        // No State owns the object yet, so it has to be closed by hand or it would leak.
        e->audioClose(impl);
        if (error != nullptr)
            error->assign("out of memory");
        return nullptr;
    }
    d->s_->e = e;
    d->s_->impl = impl;
    // Fills the shell at once, so its values are right before the first read.
    syncAudio(e, impl, &d->output_, &d->length_, &d->error_);
    return d;
}

std::string AudioDecoder::describe() const {
    std::string text;
    // The result can be ignored: on failure the entry leaves the text untouched, so an empty
    // string is returned.
    s_->e->audioDescribe(s_->impl, &text);
    return text;
}

Status AudioDecoder::read(std::vector<float> *out, size_t maxFrames) noexcept {
    const Status status = s_->e->audioRead(s_->impl, out, maxFrames);
    // Done whatever the status, so that a failed read also brings its message into error_.
    syncAudio(s_->e, s_->impl, &output_, &length_, &error_);
    return status;
}

bool AudioDecoder::seek(int64_t frame) noexcept {
    const bool ok = s_->e->audioSeek(s_->impl, frame);
    // A seek can change the message as well, so the copies are renewed whether it worked or not.
    syncAudio(s_->e, s_->impl, &output_, &length_, &error_);
    return ok;
}

void AudioDecoder::setLimits(const Limits &limits) noexcept { s_->e->audioSetLimits(s_->impl, limits); }

// ---- the video decoder

struct VideoDecoder::State {
    const LibraryEntries *e = nullptr;
    void *impl = nullptr;
    ~State() {
        if (impl != nullptr)
            e->videoClose(impl);
    }
};

VideoDecoder::~VideoDecoder() = default;

namespace {

void syncVideo(const LibraryEntries *e, const void *impl, VideoInfo *info) noexcept { e->videoInfo(impl, info); }

} // namespace

std::unique_ptr<VideoDecoder> VideoDecoder::open(const Input &input, int threads, std::string *error,
                                                 const Limits &limits) noexcept {
    const LibraryEntries *e = library(error);
    if (e == nullptr)
        return nullptr;
    void *impl = e->videoOpen(input, threads, error, limits);
    if (impl == nullptr)
        return nullptr;
    std::unique_ptr<VideoDecoder> d(new (std::nothrow) VideoDecoder());
    if (d)
        d->s_.reset(new (std::nothrow) State());
    // As for audio: until a State holds the real decoder, a failed allocation must close it here.
    if (!d || !d->s_) {
        e->videoClose(impl);
        if (error != nullptr)
            error->assign("out of memory");
        return nullptr;
    }
    d->s_->e = e;
    d->s_->impl = impl;
    VideoInfo info;
    syncVideo(e, impl, &info);
    d->width_ = info.width;
    d->height_ = info.height;
    d->aspect_ = info.displayAspect;
    d->rate_ = info.frameRate;
    d->length_ = info.lengthSeconds;
    d->frameSeconds_ = info.frameSeconds;
    d->error_.swap(info.error);
    return d;
}

std::string VideoDecoder::describe() const {
    std::string text;
    s_->e->videoDescribe(s_->impl, &text);
    return text;
}

Status VideoDecoder::read() noexcept {
    const Status status = s_->e->videoRead(s_->impl);
    VideoInfo info;
    syncVideo(s_->e, s_->impl, &info);
    // Only the length, the frame's time, the rate and the message are renewed; width, height and
    // aspect keep their values from open().
    length_ = info.lengthSeconds;
    frameSeconds_ = info.frameSeconds;
    rate_ = info.frameRate;
    error_.swap(info.error);
    return status;
}

const AVFrame *VideoDecoder::frame() const noexcept { return s_->e->videoFrame(s_->impl); }

void VideoDecoder::setLimits(const Limits &limits) noexcept { s_->e->videoSetLimits(s_->impl, limits); }

// ---- the scaler: its half in the decoding library is made on the first picture it scales

struct PictureScaler::State {
    const LibraryEntries *e = nullptr;
    void *impl = nullptr;
    ~State() {
        if (impl != nullptr)
            e->scalerDestroy(impl);
    }
};

// Loads nothing, so a library that cannot be loaded shows only later, as false from scale().
PictureScaler::PictureScaler() = default;
PictureScaler::~PictureScaler() = default;

bool PictureScaler::scale(const AVFrame *picture, int srcX, int srcY, int srcWidth, int srcHeight, uint8_t *dst,
                          int dstStride, int dstWidth, int dstHeight) noexcept {
    // After a failure s_ stays empty and the next call tries again: a failed load is remembered by
    // library(), but a failed allocation gets another chance. s_ is filled without a lock, so one
    // scaler must not be used by two threads at once.
    if (!s_) {
        const LibraryEntries *e = library(nullptr);
        if (e == nullptr)
            return false;
        void *impl = e->scalerCreate();
        if (impl == nullptr)
            return false;
        s_.reset(new (std::nothrow) State());
        if (!s_) {
            // The object has no owner yet, so it is given back before the failure is reported.
            e->scalerDestroy(impl);
            return false;
        }
        s_->e = e;
        s_->impl = impl;
    }
    return s_->e->scalerScale(s_->impl, picture, srcX, srcY, srcWidth, srcHeight, dst, dstStride, dstWidth, dstHeight);
}

} // namespace av
