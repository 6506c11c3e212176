// The host's audio sink: sources resampled onto one 48000 Hz stereo timeline, summed and written behind the clock.
#include "platform/audio_sink/audio_sink.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace audio_sink {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int64_t kFramesPerMs = kRate / 1000;

// The header's sizes are patched after every write, so the file is whole at any time.
class WavWriter {
public:
    ~WavWriter() { close(); }
    bool open(const std::string &path) {
        close();
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr)
            return false;
        dataBytes_ = 0;
        writeHeader();
        return true;
    }
    bool isOpen() const { return file_ != nullptr; }
    void write(const int16_t *samples, size_t count) {
        if (file_ == nullptr || count == 0)
            return;
        std::fwrite(samples, sizeof(int16_t), count, file_); // little-endian host
        dataBytes_ += static_cast<uint32_t>(count * sizeof(int16_t));
        std::fseek(file_, 0, SEEK_SET);
        writeHeader();
        std::fseek(file_, 0, SEEK_END);
        std::fflush(file_);
    }
    void close() {
        if (file_ != nullptr)
            std::fclose(file_);
        file_ = nullptr;
    }

private:
    void put32(uint32_t v) { std::fwrite(&v, 4, 1, file_); }
    void put16(uint16_t v) { std::fwrite(&v, 2, 1, file_); }
    void writeHeader() {
        std::fwrite("RIFF", 1, 4, file_);
        put32(36 + dataBytes_);
        std::fwrite("WAVEfmt ", 1, 8, file_);
        put32(16);
        put16(1);
        put16(kChannels);
        put32(kRate);
        put32(kRate * kChannels * 2u);
        put16(static_cast<uint16_t>(kChannels * 2u));
        put16(16);
        std::fwrite("data", 1, 4, file_);
        put32(dataBytes_);
    }
    std::FILE *file_ = nullptr;
    uint32_t dataBytes_ = 0;
};

struct Source {
    uint32_t rate = kRate;
    uint16_t channels = 2;
    Placement placement = Placement::ByArrival;
    bool placed = false; // false until the first frame, and again after a finish or an endSpan
    int64_t cursor = 0;  // the timeline frame where the next resampled frame lands
    double phase = 0.0;  // position of the next output frame between the last input frame (-1) and the next ones
    double previous[2] = {0.0, 0.0};
};

struct Sink {
    std::mutex mutex;
    Config config;
    SteadyClock::time_point origin = SteadyClock::now();
    int64_t manualMs = 0;
    std::map<int, Source> sources;
    int nextId = 1;
    std::vector<int32_t> held; // interleaved stereo sums from heldBase on
    int64_t heldBase = 0;
    WavWriter wav;
    std::vector<int16_t> capture;

    int64_t nowFrames() const {
        if (config.clock == Clock::Manual)
            return manualMs * kFramesPerMs;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - origin).count();
        return static_cast<int64_t>(static_cast<__int128>(ns) * kRate / 1000000000);
    }

    void emit(const int16_t *samples, size_t count) {
        if (config.output == Output::WavFile) {
            if (!wav.isOpen() && !config.wavPath.empty())
                wav.open(config.wavPath);
            wav.write(samples, count);
        } else if (config.output == Output::Capture) {
            capture.insert(capture.end(), samples, samples + count);
        }
    }

    // Writes the timeline up to (not including) frame `end`: the sums saturated, silence past what was held.
    void writeUpTo(int64_t end) {
        if (end <= heldBase)
            return;
        const size_t frames = static_cast<size_t>(end - heldBase);
        std::vector<int16_t> out(frames * kChannels, 0);
        const size_t have = std::min(frames * kChannels, held.size());
        for (size_t i = 0; i < have; ++i)
            out[i] = static_cast<int16_t>(std::clamp<int32_t>(held[i], -32768, 32767));
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(have));
        heldBase = end;
        emit(out.data(), out.size());
    }

    int64_t lastWrittenFrame() const {
        int64_t end = heldBase + static_cast<int64_t>(held.size() / kChannels);
        for (const auto &entry : sources)
            if (entry.second.placed)
                end = std::max(end, entry.second.cursor);
        return end;
    }

    void finishLocked() {
        writeUpTo(std::max(nowFrames(), lastWrittenFrame()));
        wav.close();
        for (auto &entry : sources)
            entry.second.placed = false;
    }
};

Sink &sink() {
    static Sink *s = new Sink(); // outlives every stand-in that writes into it, including at exit
    return *s;
}

// Linear interpolation from the source's rate to the timeline's, with the phase and the last frame carried across
// writes; at the timeline's own rate it copies the frames unchanged.
void resample(Source &s, const int16_t *frames, size_t count, std::vector<int32_t> *out) {
    const uint16_t sc = s.channels;
    auto sample = [&](long index, int side) -> double {
        const int c = sc == 1 ? 0 : side;
        if (index < 0)
            return s.previous[side];
        return static_cast<double>(frames[static_cast<size_t>(index) * sc + static_cast<size_t>(c)]);
    };
    const double ratio = static_cast<double>(s.rate) / kRate;
    const double last = static_cast<double>(count - 1);
    double p = s.phase;
    while (p <= last) {
        const long i = static_cast<long>(std::floor(p));
        const double f = p - static_cast<double>(i);
        for (int side = 0; side < 2; ++side) {
            const double a = sample(i, side);
            const double v = f == 0.0 ? a : a + (sample(i + 1, side) - a) * f;
            out->push_back(static_cast<int32_t>(std::lrint(v)));
        }
        p += ratio;
    }
    s.phase = p - last - 1.0;
    for (int side = 0; side < 2; ++side)
        s.previous[side] = sample(static_cast<long>(count - 1), side);
}

} // namespace

void configure(const Config &config) {
    Sink &s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.finishLocked();
    s.config = config;
    s.origin = SteadyClock::now();
    s.manualMs = 0;
    s.held.clear();
    s.heldBase = 0;
    s.capture.clear();
}

Config configuration() {
    Sink &s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.config;
}

void finish() {
    Sink &s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.finishLocked();
}

int64_t nowMs() {
    Sink &s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nowFrames() / kFramesPerMs;
}

void advance(int64_t ms) {
    Sink &s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (ms > 0)
        s.manualMs += ms;
}

int openSource(uint32_t rate, uint16_t channels, Placement placement) {
    Sink &s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int id = s.nextId++;
    Source source;
    source.rate = rate > 0 ? rate : kRate;
    source.channels = channels > 0 ? channels : 1;
    source.placement = placement;
    s.sources.emplace(id, source);
    return id;
}

void write(int id, const int16_t *frames, size_t frameCount) {
    Sink &s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.sources.find(id);
    if (it == s.sources.end() || frames == nullptr || frameCount == 0 || s.config.output == Output::Null)
        return;
    Source &source = it->second;
    const int64_t now = s.nowFrames();
    const bool late = source.placement == Placement::ByArrival && now - source.cursor > kGapMs * kFramesPerMs;
    if (!source.placed || late) {
        source.placed = true;
        source.cursor = std::max(now, s.heldBase);
        source.phase = 0.0;
        for (int side = 0; side < 2; ++side)
            source.previous[side] = frames[source.channels == 1 ? 0 : side];
    }
    std::vector<int32_t> out;
    out.reserve(frameCount * 2 * (kRate / std::max<uint32_t>(source.rate, 1) + 1));
    resample(source, frames, frameCount, &out);
    // Frames the timeline has already written out cannot be added to any more.
    size_t skip = 0;
    if (source.cursor < s.heldBase)
        skip = static_cast<size_t>(s.heldBase - source.cursor) * kChannels;
    const size_t at = static_cast<size_t>(std::max<int64_t>(source.cursor - s.heldBase, 0)) * kChannels;
    if (skip < out.size()) {
        if (s.held.size() < at + out.size() - skip)
            s.held.resize(at + out.size() - skip, 0);
        for (size_t i = skip; i < out.size(); ++i)
            s.held[at + i - skip] += out[i];
    }
    source.cursor += static_cast<int64_t>(out.size() / kChannels);
    // The timeline is written out no further than a continuous source has come: its next frames follow on there,
    // however far behind the clock its writer was held up.
    int64_t upTo = now - kHoldMs * kFramesPerMs;
    for (const auto &entry : s.sources)
        if (entry.second.placed && entry.second.placement == Placement::Continuous)
            upTo = std::min(upTo, entry.second.cursor);
    s.writeUpTo(upTo);
}

void endSpan(int id) {
    Sink &s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.sources.find(id);
    if (it != s.sources.end())
        it->second.placed = false;
}

void closeSource(int id) {
    Sink &s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sources.erase(id);
}

std::vector<int16_t> captured() {
    Sink &s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.capture;
}

void reset() {
    Sink &s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.wav.close();
    s.config = Config{};
    s.origin = SteadyClock::now();
    s.manualMs = 0;
    s.sources.clear();
    s.held.clear();
    s.heldBase = 0;
    s.capture.clear();
}

} // namespace audio_sink
