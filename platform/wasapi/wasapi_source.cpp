// Where captured packets come from: silence, a sine of a given frequency and level on every channel, or a WAV
// file's frames (read with libsndfile at the device's rate, as they are, then silence).
#include <dlfcn.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/wasapi/wasapi_internal.h"

namespace wasapi {

namespace {

// libsndfile (and the codec libraries it brings) is loaded when the first WAV source is opened, not at every start
// of every process that links the platform library. Its soname carries the ABI these entries were written for.
struct Sndfile {
    // Taking each type from the declaration in sndfile.h keeps the pointers in step with the
    // header, and decltype does not evaluate its operand, so no link-time reference to the library
    // arises.
    decltype(&::sf_open) open = nullptr;
    decltype(&::sf_open_virtual) openVirtual = nullptr;
    decltype(&::sf_close) close = nullptr;
    decltype(&::sf_readf_short) readShort = nullptr;
    decltype(&::sf_readf_float) readFloat = nullptr;
    decltype(&::sf_strerror) strerror = nullptr;
    // Why the one load attempt failed; sndfile() copies it out to each later caller.
    std::string failure;
};

// Stores null when the symbol is missing, so a chain of calls joined by && stops at the first
// absent entry.
template <typename Fn> bool bind(void *library, const char *name, Fn *fn) {
    *fn = reinterpret_cast<Fn>(::dlsym(library, name));
    return *fn != nullptr;
}

// The entries, or null with why.
const Sndfile *sndfile(std::string *why) noexcept {
    static Sndfile api;
    static bool ready = false;
    static std::once_flag once;
    try {
        // A failed load returns normally and so counts as done: later calls get the stored failure
        // without another dlopen. An exception leaves the flag unset, and the next call tries
        // again.
        std::call_once(once, [] {
            // RTLD_NOW makes an unresolved symbol fail here rather than at a first call while
            // reading; RTLD_LOCAL keeps the library's symbols out of the lookup of libraries
            // loaded later.
            void *library = ::dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr) {
                const char *text = ::dlerror();
                api.failure = std::string("libsndfile cannot be loaded: ") + (text ? text : "libsndfile.so.1");
                return;
            }
            ready = bind(library, "sf_open", &api.open) && bind(library, "sf_open_virtual", &api.openVirtual) &&
                    bind(library, "sf_close", &api.close) && bind(library, "sf_readf_short", &api.readShort) &&
                    bind(library, "sf_readf_float", &api.readFloat) && bind(library, "sf_strerror", &api.strerror);
            if (!ready)
                api.failure = "libsndfile lacks the functions this reader uses";
        });
        if (!ready)
            *why = api.failure;
    } catch (...) {
        ready = false; // out of memory on the way: no reader this time either
    }
    return ready ? &api : nullptr;
}

using wasapi_host::SampleType;
using wasapi_host::SourceKind;

constexpr double kPi = 3.14159265358979323846;

// Full scale is 1.0. For 16 bits, 1.0 gives 32767, and 0.5 gives 16383.5, which lrint takes to
// 16384 in the default rounding mode. memcpy is used because the byte pointer need not be aligned
// for the sample's type.
void writeSample(uint8_t *at, SampleType type, double value) {
    if (type == SampleType::Pcm16) {
        const long v = std::clamp<long>(std::lrint(value * 32767.0), -32768, 32767);
        const int16_t s = static_cast<int16_t>(v);
        std::memcpy(at, &s, sizeof s);
    } else {
        const float f = static_cast<float>(value);
        std::memcpy(at, &f, sizeof f);
    }
}

class SilenceReader final : public SourceReader {
public:
    explicit SilenceReader(const Format &format) : format_(format) {}
    // All-zero bytes are the value zero both in 16-bit PCM and in float, so the sample type does
    // not matter. Widening frames first keeps the product out of 32 bits.
    void fill(uint8_t *out, uint32_t frames) override { std::memset(out, 0, size_t{frames} * format_.blockAlign()); }

private:
    Format format_;
};

// The frame counter lives across calls of fill, so a tone goes on without a jump from one packet
// to the next.
class ToneReader final : public SourceReader {
public:
    ToneReader(const Format &format, double frequency, double level)
        : format_(format), frequency_(frequency), level_(level) {}
    void fill(uint8_t *out, uint32_t frames) override {
        const uint16_t bytes = format_.bytesPerSample();
        for (uint32_t f = 0; f < frames; ++f, ++frame_) {
            // The phase from the frame's index, so that long captures do not drift.
            const double cycles = std::fmod(frequency_ * static_cast<double>(frame_) / format_.rate, 1.0);
            // At 48000 Hz a 1000 Hz tone has done 0.25 cycles at frame 12, which gives the peak,
            // level itself; frame 60 has done 1.25, cut to 0.25, and gives the same value.
            const double value = level_ * std::sin(2.0 * kPi * cycles);
            // Samples are interleaved: in 16-bit stereo, frame 2, channel 1 goes to byte (2 * 2 +
            // 1) * 2 = 10.
            for (uint16_t c = 0; c < format_.channels; ++c)
                writeSample(out + (size_t{f} * format_.channels + c) * bytes, format_.type, value);
        }
    }

private:
    Format format_;
    double frequency_;
    double level_;
    // Frames written so far. 32 bits would wrap after about a day at 48000 Hz and break the phase.
    uint64_t frame_ = 0;
};

// A WAV file's bytes in memory, read through libsndfile's virtual I/O.
struct MemoryWav {
    // Shared ownership keeps the bytes alive for as long as the reader that uses them.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    // Stays within 0 and size(): memorySeek refuses positions outside and memoryRead stops at the
    // end.
    sf_count_t at = 0;

    static MemoryWav &of(void *user) { return *static_cast<MemoryWav *>(user); }
    sf_count_t size() const { return static_cast<sf_count_t>(bytes->size()); }
};

sf_count_t memoryLength(void *user) { return MemoryWav::of(user).size(); }

sf_count_t memorySeek(sf_count_t offset, int whence, void *user) {
    MemoryWav &m = MemoryWav::of(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.at : m.size();
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return -1;
    // Compared before adding, so that a huge offset cannot overflow. With 100 bytes and at = 40,
    // SEEK_CUR takes offsets from -40 to 60; the position just past the last byte is allowed.
    if (offset < -base || offset > m.size() - base)
        return -1;
    m.at = base + offset;
    return m.at;
}

sf_count_t memoryRead(void *to, sf_count_t count, void *user) {
    MemoryWav &m = MemoryWav::of(user);
    // With 100 bytes and at = 90, a request for 20 gives 10 and the next one 0, which libsndfile
    // takes as the end of the data. A negative count gives 0 too.
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, m.size() - m.at);
    if (n > 0)
        std::memcpy(to, m.bytes->data() + m.at, static_cast<size_t>(n));
    m.at += n;
    return n;
}

// The table needs an entry here, but files are opened with SFM_READ only.
sf_count_t memoryWrite(const void *, sf_count_t, void *) { return 0; }

sf_count_t memoryTell(void *user) { return MemoryWav::of(user).at; }

// The order is that of SF_VIRTUAL_IO's fields: length, seek, read, write, tell. It is not const
// because sf_open_virtual takes a plain pointer.
SF_VIRTUAL_IO kMemoryIo = {memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};

// An open WAV source: libsndfile's handle and, for bytes in memory, what it reads them from.
class WavFile {
public:
    WavFile() = default;
    ~WavFile() { close(); }
    // A copy would close the same libsndfile handle a second time.
    WavFile(const WavFile &) = delete;
    WavFile &operator=(const WavFile &) = delete;

    // For an object with no file open: the handle in file_ is replaced, not closed. On failure
    // error holds the reason and file_ is null. info is cleared first because libsndfile wants its
    // format field zero when opening for reading.
    bool open(const wasapi_host::Source &source, SF_INFO *info, std::string *error) {
        *info = SF_INFO{};
        // Bytes in memory have no name of their own: whoever read them names them.
        const std::string lead = source.bytes ? std::string() : "cannot read " + source.path + ": ";
        std::string why;
        api_ = sndfile(&why);
        if (api_ == nullptr) {
            *error = lead + why;
            return false;
        }
        if (source.bytes) {
            // Must exist before openVirtual, which already reads the header through the callbacks,
            // and must keep its address while the handle is open.
            memory_ = std::make_unique<MemoryWav>(MemoryWav{source.bytes, 0});
            file_ = api_->openVirtual(&kMemoryIo, SFM_READ, info, memory_.get());
        } else {
            file_ = api_->open(source.path.c_str(), SFM_READ, info);
        }
        // Without a handle, sf_strerror(nullptr) tells why the latest open failed.
        if (file_ == nullptr) {
            *error = lead + api_->strerror(nullptr);
            return false;
        }
        // WavReader divides by the channel count, so zero must not get through. Zero frames is
        // accepted and plays as silence.
        if (info->samplerate <= 0 || info->channels <= 0 || info->frames < 0) {
            close();
            *error = lead + "no sound in it";
            return false;
        }
        return true;
    }
    SNDFILE *get() const { return file_; }
    const Sndfile *api() const { return api_; }
    // May be called repeatedly. The handle goes before the memory, since libsndfile can still use
    // the callbacks' data until sf_close returns.
    void close() {
        if (file_ != nullptr)
            api_->close(file_);
        file_ = nullptr;
        memory_.reset();
    }

private:
    const Sndfile *api_ = nullptr;
    SNDFILE *file_ = nullptr;
    std::unique_ptr<MemoryWav> memory_; // outlives file_, which reads from it
};

// A file with fewer channels than the format repeats them; one with more gives its first ones.
class WavReader final : public SourceReader {
public:
    // fileChannels must be the open file's own count and above zero: it sizes the read buffers and
    // is a divisor in fill.
    WavReader(const Format &format, std::unique_ptr<WavFile> file, int fileChannels)
        : format_(format), file_(std::move(file)), fileChannels_(fileChannels) {}
    void fill(uint8_t *out, uint32_t frames) override {
        // Clearing the whole packet first makes a short read end in silence: with 480 frames asked
        // and 100 read, the other 380 stay zero.
        std::memset(out, 0, size_t{frames} * format_.blockAlign());
        if (file_->get() == nullptr)
            return;
        // The sf_readf calls count in frames, while the buffer needs room for each channel's
        // sample: 480 stereo frames take 960.
        const size_t wanted = size_t{frames} * static_cast<size_t>(fileChannels_);
        sf_count_t got = 0;
        // Reading in the device's own sample type leaves any conversion from the file's encoding
        // to libsndfile.
        if (format_.type == SampleType::Pcm16) {
            shorts_.resize(wanted);
            got = file_->api()->readShort(file_->get(), shorts_.data(), frames);
        } else {
            floats_.resize(wanted);
            got = file_->api()->readFloat(file_->get(), floats_.data(), frames);
        }
        // End of file or a read error. Closing makes later calls return right after the clearing,
        // with no further read.
        if (got <= 0) {
            file_->close(); // the rest is silence
            return;
        }
        const uint16_t bytes = format_.bytesPerSample();
        for (sf_count_t f = 0; f < got; ++f)
            for (uint16_t c = 0; c < format_.channels; ++c) {
                // Channels wrap round the file's: a stereo file on four channels gives 0, 1, 0, 1,
                // a mono one gives 0 everywhere. Frame 3, channel 3 of the former reads sample 3 *
                // 2 + 1 = 7.
                const size_t from = static_cast<size_t>(f) * fileChannels_ + (c % fileChannels_);
                uint8_t *at = out + (static_cast<size_t>(f) * format_.channels + c) * bytes;
                if (format_.type == SampleType::Pcm16)
                    std::memcpy(at, &shorts_[from], sizeof(int16_t));
                else
                    std::memcpy(at, &floats_[from], sizeof(float));
            }
    }

private:
    Format format_;
    std::unique_ptr<WavFile> file_;
    int fileChannels_;
    // Kept between calls so that packets of like size reuse the storage; only the one for the
    // format's type is filled.
    std::vector<short> shorts_;
    std::vector<float> floats_;
};

} // namespace

// Tests a source without keeping anything open: a WAV file is opened and closed again, and
// openSource opens it anew.
bool checkSource(const wasapi_host::Source &source, uint32_t rate, std::string *error) {
    switch (source.kind) {
    case SourceKind::Silence:
        return true;
    case SourceKind::Tone:
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // as well.
        if (!(source.level >= 0.0 && source.level <= 1.0)) {
            *error = "the tone's level must lie between 0 and 1";
            return false;
        }
        // The upper bound is the Nyquist limit: 24000 Hz for a device at 48000.
        if (!(source.frequency >= 1.0 && source.frequency <= rate / 2.0)) {
            *error = "the tone's frequency must lie between 1 Hz and half the device's rate";
            return false;
        }
        return true;
    case SourceKind::WavFile: {
        SF_INFO info;
        WavFile file;
        return file.open(source, &info, error);
    }
    }
    *error = "unknown source";
    return false;
}

// The tone's settings are taken as they come; their ranges are tested in checkSource alone. Null
// comes with the reason in error.
std::unique_ptr<SourceReader> openSource(const wasapi_host::Source &source, const Format &format, std::string *error) {
    switch (source.kind) {
    case SourceKind::Silence:
        return std::make_unique<SilenceReader>(format);
    case SourceKind::Tone:
        return std::make_unique<ToneReader>(format, source.frequency, source.level);
    case SourceKind::WavFile: {
        SF_INFO info;
        auto file = std::make_unique<WavFile>();
        if (!file->open(source, &info, error))
            return nullptr;
        // The reader takes over the open file, already positioned at its first frame.
        return std::make_unique<WavReader>(format, std::move(file), info.channels);
    }
    }
    *error = "unknown source";
    return nullptr;
}

} // namespace wasapi

namespace wasapi_host {

// With bytes left unset, the source is read from the path.
bool wavFormat(const std::string &path, MixFormat *format, std::string *error) {
    Source source;
    source.kind = SourceKind::WavFile;
    source.path = path;
    return wavFormat(source, format, error);
}

// Derives a device format from the WAV header alone, reading no frames. format is written only on
// success.
bool wavFormat(const Source &source, MixFormat *format, std::string *error) {
    SF_INFO info;
    // The temporary closes the file as soon as the condition is evaluated; info is a plain copy
    // and stays usable.
    if (!wasapi::WavFile().open(source, &info, error))
        return false;
    // The limits are cast to int to match libsndfile's signed fields, and are checked before the
    // narrowing casts below.
    if (info.channels > wasapi::kMaxChannels || info.samplerate < static_cast<int>(wasapi::kMinRate) ||
        info.samplerate > static_cast<int>(wasapi::kMaxRate)) {
        *error = (source.bytes ? std::string() : source.path + ": ") + std::to_string(info.samplerate) + " Hz with " +
                 std::to_string(info.channels) + " channels is not a capture format";
        return false;
    }
    format->rate = static_cast<uint32_t>(info.samplerate);
    format->channels = static_cast<uint16_t>(info.channels);
    // The mask drops the container and byte order and leaves the encoding. Anything but 16-bit
    // PCM, such as 24-bit PCM, is captured as float.
    format->type = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? SampleType::Pcm16 : SampleType::Float32;
    format->extensible = false;
    return true;
}

} // namespace wasapi_host
