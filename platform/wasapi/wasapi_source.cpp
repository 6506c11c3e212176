// Where captured packets come from: silence, a sine of a given frequency and level on every channel, or a WAV
// file's frames (read with libsndfile at the device's rate, as they are, then silence).
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/wasapi/wasapi_internal.h"

namespace wasapi {

namespace {

using wasapi_host::SampleType;
using wasapi_host::SourceKind;

constexpr double kPi = 3.14159265358979323846;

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
    void fill(uint8_t *out, uint32_t frames) override { std::memset(out, 0, size_t{frames} * format_.blockAlign()); }

private:
    Format format_;
};

class ToneReader final : public SourceReader {
public:
    ToneReader(const Format &format, double frequency, double level)
        : format_(format), frequency_(frequency), level_(level) {}
    void fill(uint8_t *out, uint32_t frames) override {
        const uint16_t bytes = format_.bytesPerSample();
        for (uint32_t f = 0; f < frames; ++f, ++frame_) {
            // The phase from the frame's index, so that long captures do not drift.
            const double cycles = std::fmod(frequency_ * static_cast<double>(frame_) / format_.rate, 1.0);
            const double value = level_ * std::sin(2.0 * kPi * cycles);
            for (uint16_t c = 0; c < format_.channels; ++c)
                writeSample(out + (size_t{f} * format_.channels + c) * bytes, format_.type, value);
        }
    }

private:
    Format format_;
    double frequency_;
    double level_;
    uint64_t frame_ = 0;
};

// A file with fewer channels than the format repeats them; one with more gives its first ones.
class WavReader final : public SourceReader {
public:
    WavReader(const Format &format, SNDFILE *file, int fileChannels)
        : format_(format), file_(file), fileChannels_(fileChannels) {}
    ~WavReader() override {
        if (file_ != nullptr)
            sf_close(file_);
    }
    void fill(uint8_t *out, uint32_t frames) override {
        std::memset(out, 0, size_t{frames} * format_.blockAlign());
        if (file_ == nullptr)
            return;
        const size_t wanted = size_t{frames} * static_cast<size_t>(fileChannels_);
        sf_count_t got = 0;
        if (format_.type == SampleType::Pcm16) {
            shorts_.resize(wanted);
            got = sf_readf_short(file_, shorts_.data(), frames);
        } else {
            floats_.resize(wanted);
            got = sf_readf_float(file_, floats_.data(), frames);
        }
        if (got <= 0) {
            sf_close(file_); // the rest is silence
            file_ = nullptr;
            return;
        }
        const uint16_t bytes = format_.bytesPerSample();
        for (sf_count_t f = 0; f < got; ++f)
            for (uint16_t c = 0; c < format_.channels; ++c) {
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
    SNDFILE *file_;
    int fileChannels_;
    std::vector<short> shorts_;
    std::vector<float> floats_;
};

SNDFILE *openWav(const std::string &path, SF_INFO *info, std::string *error) {
    *info = SF_INFO{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, info);
    if (file == nullptr) {
        *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    if (info->samplerate <= 0 || info->channels <= 0 || info->frames < 0) {
        sf_close(file);
        *error = "cannot read " + path + ": no sound in it";
        return nullptr;
    }
    return file;
}

} // namespace

bool checkSource(const wasapi_host::Source &source, uint32_t rate, std::string *error) {
    switch (source.kind) {
    case SourceKind::Silence:
        return true;
    case SourceKind::Tone:
        if (!(source.level >= 0.0 && source.level <= 1.0)) {
            *error = "the tone's level must lie between 0 and 1";
            return false;
        }
        if (!(source.frequency >= 1.0 && source.frequency <= rate / 2.0)) {
            *error = "the tone's frequency must lie between 1 Hz and half the device's rate";
            return false;
        }
        return true;
    case SourceKind::WavFile: {
        SF_INFO info;
        SNDFILE *file = openWav(source.path, &info, error);
        if (file == nullptr)
            return false;
        sf_close(file);
        return true;
    }
    }
    *error = "unknown source";
    return false;
}

std::unique_ptr<SourceReader> openSource(const wasapi_host::Source &source, const Format &format, std::string *error) {
    switch (source.kind) {
    case SourceKind::Silence:
        return std::make_unique<SilenceReader>(format);
    case SourceKind::Tone:
        return std::make_unique<ToneReader>(format, source.frequency, source.level);
    case SourceKind::WavFile: {
        SF_INFO info;
        SNDFILE *file = openWav(source.path, &info, error);
        if (file == nullptr)
            return nullptr;
        return std::make_unique<WavReader>(format, file, info.channels);
    }
    }
    *error = "unknown source";
    return nullptr;
}

} // namespace wasapi

namespace wasapi_host {

bool wavFormat(const std::string &path, MixFormat *format, std::string *error) {
    SF_INFO info;
    SNDFILE *file = wasapi::openWav(path, &info, error);
    if (file == nullptr)
        return false;
    sf_close(file);
    if (info.channels > wasapi::kMaxChannels || info.samplerate < static_cast<int>(wasapi::kMinRate) ||
        info.samplerate > static_cast<int>(wasapi::kMaxRate)) {
        *error = path + ": " + std::to_string(info.samplerate) + " Hz with " + std::to_string(info.channels) +
                 " channels is not a capture format";
        return false;
    }
    format->rate = static_cast<uint32_t>(info.samplerate);
    format->channels = static_cast<uint16_t>(info.channels);
    format->type = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? SampleType::Pcm16 : SampleType::Float32;
    format->extensible = false;
    return true;
}

} // namespace wasapi_host
