// Fuzz target: arbitrary bytes through the FFmpeg demux-and-decode wrapper, as the Media Engine stand-in and the
// front end's video player use it. The audio side must give whole frames of finite samples, stay over once it has
// ended or broken, and survive a seek; the video side must give pictures that scale. A time limit bounds each input.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/av/av_decoder.h"

namespace {

constexpr auto kTimePerInput = std::chrono::seconds(2);
constexpr size_t kChunkFrames = 2048;
// Enough for the seeds' whole tracks; a longer stream stops being read here.
constexpr size_t kMaxFrames = 48000 * 4;
constexpr int kMaxPictures = 120;

void check(bool ok) {
    if (!ok)
        std::abort();
}

av::Limits limits() {
    av::Limits l;
    l.deadline = std::chrono::steady_clock::now() + kTimePerInput;
    return l;
}

// Reads until the end, a break or the frame budget; checks each read's frames.
av::Status drain(av::AudioDecoder &decoder, uint16_t channels) {
    std::vector<float> frames;
    size_t total = 0;
    av::Status status = av::Status::Ok;
    while (total < kMaxFrames) {
        frames.clear();
        status = decoder.read(&frames, kChunkFrames);
        if (status != av::Status::Ok) {
            check(frames.empty());
            break;
        }
        check(!frames.empty() && frames.size() % channels == 0 && frames.size() <= kChunkFrames * channels);
        for (float v : frames)
            check(std::isfinite(v));
        total += frames.size() / channels;
    }
    return status;
}

void fuzzAudio(const uint8_t *data, size_t size, uint16_t channels) {
    const av::Input input = av::Input::bytes(data, size);
    auto decoder = av::AudioDecoder::open(input, {48000, channels}, nullptr, limits());
    if (!decoder)
        return;
    const double length = decoder->lengthSeconds();
    check(length < 0 || std::isfinite(length));
    const av::Status status = drain(*decoder, channels);
    if (status != av::Status::Ok) {
        // Over is over.
        std::vector<float> more;
        check(decoder->read(&more, kChunkFrames) == status && more.empty());
    }
    if (status == av::Status::Error)
        return;
    decoder->setLimits(limits());
    if (decoder->seek(static_cast<int64_t>(size % 48000)))
        drain(*decoder, channels);
}

void fuzzVideo(const uint8_t *data, size_t size) {
    auto decoder = av::VideoDecoder::open(av::Input::bytes(data, size), 1, nullptr, limits());
    if (!decoder)
        return;
    check(decoder->width() > 0 && decoder->height() > 0);
    av::PictureScaler scaler;
    std::vector<uint8_t> pixels(32 * 24 * 4);
    for (int i = 0; i < kMaxPictures; ++i) {
        const av::Status status = decoder->read();
        if (status != av::Status::Ok) {
            check(decoder->frame() == nullptr);
            break;
        }
        check(decoder->frame() != nullptr);
        scaler.scale(decoder->frame(), 0, 0, decoder->width(), decoder->height(), pixels.data(), 32 * 4, 32, 24);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzAudio(data, size, static_cast<uint16_t>(1 + size % 2));
    fuzzVideo(data, size);
    return 0;
}
