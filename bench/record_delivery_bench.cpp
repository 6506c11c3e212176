// The recorder's work for one 10 ms packet of a typical shared-mode device (480 frames of 48000 Hz float stereo)
// delivered as 44100 Hz mono 16-bit, beside a reference on the same samples:
//   BM_RecordPacket           the runtime's conversion (first channel, ×32767 rounded and clamped) and delivery
//                             through the mixer's resampler, in pieces of at most 1024 samples
//   BM_LibsamplerateLinear10ms libsamplerate's linear converter on the first channel, then to 16 bits (loaded at
//                             run time)
// Counter: realtime_share (cost of one packet / its 10 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_samplerate.h"
#include "win8/recording/record_delivery.h"
#include "win8/recording/record_format.h"

namespace {

constexpr uint32_t kDeviceRate = 48000;
constexpr uint32_t kFrames = kDeviceRate / 100;

// Two tones, one a channel, a little below full scale.
std::vector<float> packet() {
    std::vector<float> p(2 * kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) {
        p[2 * i] = 0.8f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / kDeviceRate));
        p[2 * i + 1] = 0.8f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / kDeviceRate));
    }
    return p;
}

void setCounters(benchmark::State &state) {
    state.counters["realtime_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.010,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

HRESULT sharedMode(void *, const WAVEFORMATEX *) { return S_FALSE; }

void consume(void *context, int16_t *samples, int32_t count) {
    auto *sum = static_cast<int64_t *>(context);
    for (int32_t i = 0; i < count; ++i)
        *sum += samples[i];
}

void BM_RecordPacket(benchmark::State &state) {
    WAVEFORMATEX mix{};
    mix.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    mix.nChannels = 2;
    mix.nSamplesPerSec = kDeviceRate;
    mix.wBitsPerSample = 32;
    mix.nBlockAlign = 8;
    mix.nAvgBytesPerSec = 8 * kDeviceRate;
    RecordFormat format;
    if (recordNegotiate(&mix, 1, kRecordDeliveryRate, sharedMode, nullptr, &format) != S_OK) {
        state.SkipWithError("the negotiation failed");
        return;
    }
    const std::vector<float> p = packet();
    std::vector<int16_t> scratch;
    RecordResampler resampler;
    recordResamplerReset(&resampler);
    int64_t sum = 0;
    for (auto _ : state) {
        const int16_t *samples =
            recordConvertPacket(format, reinterpret_cast<const uint8_t *>(p.data()), kFrames, &scratch);
        recordDeliver(&resampler, samples, static_cast<int32_t>(kFrames), static_cast<int32_t>(format.rate), 1, consume,
                      &sum);
        benchmark::DoNotOptimize(sum);
    }
    setCounters(state);
}
BENCHMARK(BM_RecordPacket);

void BM_LibsamplerateLinear10ms(benchmark::State &state) {
#ifdef QOR_BENCH_HAS_SAMPLERATE
    static bench::Samplerate sr;
    if (!sr.ok()) {
        state.SkipWithError("libsamplerate.so.0 not found");
        return;
    }
    const std::vector<float> p = packet();
    int error = 0;
    SRC_STATE *converter = sr.create(SRC_LINEAR, 1, &error);
    std::vector<float> left(kFrames), converted(kFrames);
    std::vector<int16_t> out(kFrames);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kFrames; ++i)
            left[i] = p[2 * i];
        SRC_DATA d{};
        d.data_in = left.data();
        d.input_frames = kFrames;
        d.data_out = converted.data();
        d.output_frames = kFrames;
        d.src_ratio = static_cast<double>(kRecordDeliveryRate) / kDeviceRate;
        sr.process(converter, &d);
        for (long i = 0; i < d.output_frames_gen; ++i) {
            const float v = std::fmax(-1.0f, std::fmin(1.0f, converted[static_cast<size_t>(i)]));
            out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lrintf(v * 32767.0f));
        }
        benchmark::DoNotOptimize(out.data());
    }
    sr.destroy(converter);
    setCounters(state);
#else
    state.SkipWithError("built without samplerate.h (libsamplerate0-dev)");
#endif
}
BENCHMARK(BM_LibsamplerateLinear10ms);

} // namespace
