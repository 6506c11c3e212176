#include "win8/sound/xaudio2/xaudio2_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/xaudio2/host.h"
#include "win8/sound/sound_device.h"

namespace {

// The output on its own, with a render function that records how it is called.
struct Recorder {
    std::atomic<int> calls{0};
    std::atomic<int> lastFrames{0};
    std::atomic<bool> sawInCallback{false};
    std::atomic<int> sleepMs{0};
    int16_t value = 1234;
};

void recordRender(void *argument, int16_t *buffer, int32_t frames) {
    auto *r = static_cast<Recorder *>(argument);
    ++r->calls;
    r->lastFrames = frames;
    r->sawInCallback = soundInCallbackThread();
    if (r->sleepMs.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(r->sleepMs.load()));
    std::fill(buffer, buffer + kSoundOutputBufferBytes / 2, r->value);
}

class OutputFixture {
public:
    explicit OutputFixture(bool stereo, int32_t rate = 44100) {
        xaudio2_host::reset();
        xaudio2_host::Config config;
        config.pacing = xaudio2_host::Pacing::Manual;
        config.sink = xaudio2_host::Sink::Capture;
        config.deviceChannels = 1;
        xaudio2_host::configure(config);
        soundOutputSetSource(recordRender, &recorder, stereo, rate);
    }
    ~OutputFixture() {
        soundOutputDestroy();
        xaudio2_host::reset();
    }
    Recorder recorder;
};

struct FormatRow {
    bool stereo;
    int32_t rate;
    int frames;
};

class OutputFormat : public ::testing::TestWithParam<FormatRow> {};

TEST_P(OutputFormat, FirstBufferSilentThenRenderedFrames) {
    const FormatRow &row = GetParam();
    OutputFixture f(row.stereo, row.rate);
    soundOutputStart();
    ASSERT_TRUE(soundOutputExists());
    EXPECT_EQ(f.recorder.calls.load(), 0);
    EXPECT_FALSE(soundInCallbackThread());
    ASSERT_EQ(xaudio2_host::pump(2), 2);
    EXPECT_EQ(f.recorder.calls.load(), 2);
    EXPECT_EQ(f.recorder.lastFrames.load(), row.frames);
    EXPECT_TRUE(f.recorder.sawInCallback.load());
    const xaudio2_host::Capture cap = xaudio2_host::capture();
    EXPECT_EQ(cap.sourceChannels, row.stereo ? 2 : 1);
    EXPECT_EQ(cap.sourceRate, static_cast<uint32_t>(row.rate));
    EXPECT_EQ(soundGetOutputRate(), row.rate);
    EXPECT_EQ(soundGetOutputChannels(), row.stereo ? 2 : 1);
    EXPECT_EQ(cap.maxFrequencyRatio, 2.0f);
    EXPECT_EQ(cap.masteringCategory, 6);
    // The mastering voice is created at the mixer's default channel rate.
    EXPECT_EQ(cap.masteringRequestedRate, static_cast<uint32_t>(soundGetDefaultChannelRate()));
    ASSERT_EQ(cap.bufferStarts.size(), 3u);
    EXPECT_EQ(cap.submitted.size(), 3u * kSoundOutputBufferBytes / 2);
    EXPECT_TRUE(std::all_of(cap.submitted.begin(), cap.submitted.begin() + kSoundOutputBufferBytes / 2,
                            [](int16_t s) { return s == 0; }));
    EXPECT_EQ(cap.submitted[kSoundOutputBufferBytes / 2], 1234);
}

INSTANTIATE_TEST_SUITE_P(Layouts, OutputFormat,
                         ::testing::Values(FormatRow{false, 44100, 4096}, FormatRow{true, 44100, 2048},
                                           FormatRow{false, 22050, 4096}));

TEST(SoundOutput, DestroyStopsFlushesWithoutResubmittingThenReleases) {
    OutputFixture f(false);
    soundOutputStart();
    ASSERT_EQ(xaudio2_host::pump(1), 1);
    xaudio2_host::clearCapture();
    const int rendersBefore = f.recorder.calls.load();
    soundOutputDestroy();
    EXPECT_FALSE(soundOutputExists());
    const xaudio2_host::Capture cap = xaudio2_host::capture();
    EXPECT_EQ(cap.calls, (std::vector<std::string>{"Stop", "Flush", "DestroySource", "DestroyMastering", "Release"}));
    EXPECT_EQ(f.recorder.calls.load(), rendersBefore);
    EXPECT_EQ(xaudio2_host::counters().enginesAlive, 0);
    EXPECT_EQ(xaudio2_host::counters().voicesAlive, 0);
}

struct FailureRow {
    const char *name;
    xaudio2_host::Call call;
    bool outputExists;
};

class OutputFailures : public ::testing::TestWithParam<FailureRow> {};

TEST_P(OutputFailures, StartNeverThrowsAndCleansUp) {
    OutputFixture f(false);
    xaudio2_host::failNext(GetParam().call, E_FAIL);
    EXPECT_NO_THROW(soundOutputStart());
    EXPECT_EQ(soundOutputExists(), GetParam().outputExists);
    if (!GetParam().outputExists) {
        EXPECT_EQ(xaudio2_host::counters().enginesAlive, 0);
        EXPECT_EQ(xaudio2_host::counters().voicesAlive, 0);
    } else {
        // A failed submission or start leaves the voice without a playing buffer: the stream does not go on.
        EXPECT_EQ(xaudio2_host::pump(1), 0);
        EXPECT_EQ(f.recorder.calls.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, OutputFailures,
                         ::testing::Values(FailureRow{"Engine", xaudio2_host::Call::Create, false},
                                           FailureRow{"Mastering", xaudio2_host::Call::Mastering, false},
                                           FailureRow{"Source", xaudio2_host::Call::Source, false},
                                           FailureRow{"Submit", xaudio2_host::Call::Submit, true},
                                           FailureRow{"Start", xaudio2_host::Call::Start, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SoundOutput, FailedResubmissionEndsTheStream) {
    OutputFixture f(false);
    soundOutputStart();
    xaudio2_host::failNext(xaudio2_host::Call::Submit, E_FAIL);
    EXPECT_EQ(xaudio2_host::pump(3), 1);
    EXPECT_EQ(f.recorder.calls.load(), 1);
}

TEST(SoundOutput, DestroyWaitsForASlowCallback) {
    OutputFixture f(false);
    f.recorder.sleepMs = 50;
    soundOutputStart();
    std::thread pumper([] { xaudio2_host::pump(1); });
    while (f.recorder.calls.load() == 0)
        std::this_thread::yield();
    soundOutputDestroy(); // must wait for the render in flight; the sanitizers see any use after free
    pumper.join();
    EXPECT_EQ(xaudio2_host::counters().voicesAlive, 0);
    EXPECT_EQ(f.recorder.calls.load(), 1);
}

} // namespace
