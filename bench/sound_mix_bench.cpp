// The mixer's hot path beside two references on the same job: 24 channels of one second each (8 at the
// output rate, 16 resampled from 11025 Hz, 4 of those fading), 4096-frame passes at 44100 Hz.
//   BM_MixerMix             the runtime's mixer, stereo output (mono channels spread to both sides)
//   BM_ScalarLinearSum      a plain float loop that linearly resamples and sums the same channels
//   BM_LibsamplerateLinear  libsamplerate's linear converter per channel, summed (loaded at run time)
// Counters: ns_per_frame (per output frame), realtime_share (cost of one pass / its 92.9 ms duration).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_samplerate.h"
#include "core/memory/memory_system_alloc.h"
#include "win8/sound/sound_mix.h"

namespace {

constexpr int kFrames = 4096;
constexpr int kOutputRate = 44100;
// A quarter of the output rate: a channel at this rate moves on by 0.25 source samples per output
// frame.
constexpr int kLowRate = 11025;
// Channels below this index get the output rate, all later ones kLowRate.
constexpr int kCopyChannels = 8;

// data[n] and rates[n] belong to channel n. Each buffer holds as many samples as its rate, which
// makes it one second long.
struct Sources {
    std::vector<std::vector<int16_t>> data;
    std::vector<int> rates;
    Sources() {
        for (int n = 0; n < kSoundChannelCount; ++n) {
            const int rate = n < kCopyChannels ? kOutputRate : kLowRate;
            std::vector<int16_t> s(static_cast<size_t>(rate));
            // Each channel gets its own frequency. With a peak of 1200, 24 channels add up to at
            // most 28800, which stays inside the 16-bit range even before the volumes lower it.
            for (size_t i = 0; i < s.size(); ++i)
                s[i] = static_cast<int16_t>(1200 * std::sin(0.01 * (n + 1) * i));
            data.push_back(std::move(s));
            rates.push_back(rate);
        }
    }
};

// Built on first use and shared by the three benchmarks, each of which fetches it before its timed
// loop, so generating the sines is not measured.
const Sources &sources() {
    static Sources s;
    return s;
}

// Call it after the timed loop, when the iteration count is final. kIsRate divides by the measured
// time and kInvert flips the result, giving time per unit. For example, 1000 passes in 0.04096 s
// are 4,096,000 frames: the first value is 0.004096, and 0.04096 / 0.004096 gives 10 ns per frame.
void setCounters(benchmark::State &state) {
    const double passes = static_cast<double>(state.iterations());
    state.counters["ns_per_frame"] =
        benchmark::Counter(passes * kFrames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_share"] = benchmark::Counter(passes * kFrames / static_cast<double>(kOutputRate),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MixerMix(benchmark::State &state) {
    const Sources &src = sources();
    SoundMixer mixer;
    // The mixer receives raw pointers into this vector, so it must not be resized while the mixer
    // is in use.
    std::vector<SoundChannel> channels(kSoundChannelCount);
    mixer.outputRate = kOutputRate;
    // Integer division: 1048576 / 44100 gives 23.
    mixer.rateReciprocal = 0x100000 / kOutputRate;
    mixer.masterVolume = 200;
    mixer.stereoOutput = true;
    for (int n = 0; n < kSoundChannelCount; ++n) {
        SoundChannel &c = channels[static_cast<size_t>(n)];
        c.index = n;
        // The cast only satisfies the channel's non-const pointers. The samples are shared with
        // the other benchmarks and have to stay unchanged.
        auto *data = const_cast<int16_t *>(src.data[static_cast<size_t>(n)].data());
        c.end = data + src.data[static_cast<size_t>(n)].size();
        c.loopStart = data;
        // The channel loops over its whole buffer without end. Otherwise a source at the output
        // rate would run out after 44100 / 4096, about 10.8 passes, and later passes would have
        // less to mix.
        c.repeatsLeft = 0;
        c.endless = 1;
        c.mixVolume = 200;
        // For the low rate the formula gives 23 * 11025 = 253575, shifted right by 8 to 990.
        // Applied to the output rate it would give 3962 because of the truncated reciprocal, so
        // those channels take kSoundStepOne directly.
        c.step = src.rates[static_cast<size_t>(n)] == kOutputRate
                     ? kSoundStepOne
                     : static_cast<int32_t>(static_cast<uint16_t>((mixer.rateReciprocal.load() * kLowRate) >> 8));
        channelSetPosition(&c, data);
        mixer.channels[n] = &c;
    }
    // Two samples per frame, for the left and right sides.
    std::vector<int16_t> out(2 * kFrames);
    for (auto _ : state) {
        // Set again before each pass, so that the fade starts afresh and its cost does not vanish
        // from later passes.
        for (int n = kSoundChannelCount - 4; n < kSoundChannelCount; ++n) { // keep four channels fading in
            channels[static_cast<size_t>(n)].fadeIn = 1;
            channels[static_cast<size_t>(n)].fadeCounter = 15;
            channels[static_cast<size_t>(n)].fadeSampleCount = 0;
        }
        mixerMix(&mixer, out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    // Freed by hand, after the last pass that could use it.
    qor::qorFreeOS(mixer.monoScratch);
    setCounters(state);
}
BENCHMARK(BM_MixerMix);

void BM_ScalarLinearSum(benchmark::State &state) {
    const Sources &src = sources();
    // Fractional read positions, kept between passes so that each channel carries on where it
    // stopped.
    std::vector<double> position(kSoundChannelCount, 0.0);
    std::vector<float> sum(kFrames);
    std::vector<int16_t> out(2 * kFrames);
    for (auto _ : state) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int n = 0; n < kSoundChannelCount; ++n) {
            const auto &s = src.data[static_cast<size_t>(n)];
            const double ratio = static_cast<double>(src.rates[static_cast<size_t>(n)]) / kOutputRate;
            double p = position[static_cast<size_t>(n)];
            const double size = static_cast<double>(s.size());
            for (int i = 0; i < kFrames; ++i) {
                // The whole part selects the sample and the rest is the blend weight: at p = 10.75
                // the result is a quarter of sample 10 plus three quarters of sample 11.
                const size_t k = static_cast<size_t>(p);
                const float f = static_cast<float>(p - static_cast<double>(k));
                const float a = s[k];
                // The last sample blends into the first, since the source loops.
                const float b = s[k + 1 < s.size() ? k + 1 : 0];
                // 200/256 is the channel volume; the same factor at the output stage stands for
                // the master volume, matching the two settings of 200 in BM_MixerMix.
                sum[static_cast<size_t>(i)] += (a + (b - a) * f) * (200.0f / 256.0f);
                p += ratio;
                // One subtraction is enough because the ratio is at most 1. It keeps p below the
                // size, so s[k] stays in range.
                if (p >= size)
                    p -= size;
            }
            position[static_cast<size_t>(n)] = p;
        }
        for (int i = 0; i < kFrames; ++i) {
            // The clamp has to come before the cast, as converting a float outside the 16-bit
            // range is undefined.
            const float v = std::fmax(-32768.0f, std::fmin(32767.0f, sum[static_cast<size_t>(i)] * (200.0f / 256.0f)));
            out[2 * static_cast<size_t>(i)] = out[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(v);
        }
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state);
}
BENCHMARK(BM_ScalarLinearSum);

void BM_LibsamplerateLinear(benchmark::State &state) {
#ifdef QOR_BENCH_HAS_SAMPLERATE
    // Static, so the library is loaded once however often the benchmark function is called.
    static bench::Samplerate sr;
    if (!sr.ok()) {
        state.SkipWithError("libsamplerate.so.0 not found");
        return;
    }
    const Sources &src = sources();
    std::vector<std::vector<float>> input;
    std::vector<SRC_STATE *> converters;
    for (int n = 0; n < kSoundChannelCount; ++n) {
        const auto &s = src.data[static_cast<size_t>(n)];
        std::vector<float> f(s.size());
        for (size_t i = 0; i < s.size(); ++i)
            f[i] = s[i] / 32768.0f;
        input.push_back(std::move(f));
        int error = 0;
        // Each channel needs its own converter, because its state carries over from one call to
        // the next.
        converters.push_back(sr.create(SRC_LINEAR, 1, &error));
    }
    std::vector<size_t> offset(kSoundChannelCount, 0);
    std::vector<float> converted(kFrames);
    std::vector<float> sum(kFrames);
    std::vector<int16_t> out(2 * kFrames);
    for (auto _ : state) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int n = 0; n < kSoundChannelCount; ++n) {
            const auto &in = input[static_cast<size_t>(n)];
            // libsamplerate wants output rate over input rate, the inverse of the ratio in
            // BM_ScalarLinearSum: 4 for a low-rate channel.
            const double ratio = static_cast<double>(kOutputRate) / src.rates[static_cast<size_t>(n)];
            long produced = 0;
            // A call can reach the end of the source before the pass is full. The offset then
            // returns to the start and the next call fills the frames still missing.
            while (produced < kFrames) {
                size_t &at = offset[static_cast<size_t>(n)];
                SRC_DATA d{};
                d.data_in = in.data() + at;
                d.input_frames = static_cast<long>(in.size() - at);
                d.data_out = converted.data() + produced;
                d.output_frames = kFrames - produced;
                d.src_ratio = ratio;
                sr.process(converters[static_cast<size_t>(n)], &d);
                // Advance by what was consumed, which can be less than what was offered.
                at += static_cast<size_t>(d.input_frames_used);
                if (at >= in.size())
                    at = 0;
                produced += d.output_frames_gen;
            }
            for (int i = 0; i < kFrames; ++i)
                sum[static_cast<size_t>(i)] += converted[static_cast<size_t>(i)];
        }
        for (int i = 0; i < kFrames; ++i) {
            const float v = std::fmax(-1.0f, std::fmin(1.0f, sum[static_cast<size_t>(i)] * (200.0f / 256.0f)));
            out[2 * static_cast<size_t>(i)] = out[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(v * 32767.0f);
        }
        benchmark::DoNotOptimize(out.data());
    }
    for (SRC_STATE *c : converters)
        sr.destroy(c);
    setCounters(state);
#else
    // The benchmark stays registered in such a build and reports why it did not run.
    state.SkipWithError("built without samplerate.h (libsamplerate0-dev)");
#endif
}
BENCHMARK(BM_LibsamplerateLinear);

} // namespace
