/*
 * Drives an XAudio2 implementation through its public interfaces and checks the result through
 * xaudio2_host, which sets the pacing and sink, injects failures and reports captured samples and
 * counters. Most tests build a Rig, submit 16-bit samples, start the source voice and call pump,
 * which returns how many buffer ends it delivered. The Callback records those ends on the voice's
 * thread, and the test thread compares them with the captured output. The host settings are global
 * to the process, so they are reset before an engine is created and again when a Rig is torn down.
 */
#include "platform/xaudio2/xaudio2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_sink/audio_sink.h"
#include "platform/xaudio2/host.h"

namespace {

// A voice callback that records where and how often it runs, and can resubmit or misbehave.
class Callback final : public IXAudio2VoiceCallback {
public:
    void OnVoiceProcessingPassStart(uint32_t) override {}
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void *) override {}
    // Runs on the voice's thread, not the test's. The order matters: the end is counted and
    // recorded first, then the optional resubmit or destroy happens while inside is still set, so
    // a second call arriving meanwhile is noticed.
    void OnBufferEnd(void *context) override {
        // The count rises before contexts and thread are written, so a test that polls ends while
        // the voice runs can rely on the count alone.
        ++ends;
        contexts.push_back(context);
        thread = std::this_thread::get_id();
        // exchange returns the previous value: true means another OnBufferEnd had entered and not
        // yet left. overlapped is never cleared, so one overlap anywhere in a test stays visible.
        if (inside.exchange(true))
            overlapped = true;
        // Queuing a new buffer from within the end of the last one keeps the queue from running
        // dry, so a single submit by the test can feed any number of pumps.
        if (resubmit != nullptr) {
            XAUDIO2_BUFFER b{};
            b.AudioBytes = static_cast<uint32_t>(payload.size() * 2);
            b.pAudioData = reinterpret_cast<const uint8_t *>(payload.data());
            resubmit->SubmitSourceBuffer(&b, nullptr);
        }
        if (destroyInside != nullptr)
            destroyInside->DestroyVoice();
        inside = false;
    }
    void OnLoopEnd(void *) override {}
    void OnVoiceError(void *, HRESULT) override {}

    // Atomic because the real-time test reads it in a loop while the voice's thread may be
    // incrementing it.
    std::atomic<int> ends{0};
    std::vector<void *> contexts;
    std::thread::id thread;
    std::atomic<bool> inside{false};
    bool overlapped = false;
    IXAudio2SourceVoice *resubmit = nullptr;
    IXAudio2SourceVoice *destroyInside = nullptr;
    std::vector<int16_t> payload;
};

// Derives the dependent fields from 16-bit samples: pcm(2, 44100) gives a block of 4 bytes and
// 176400 bytes per second.
WAVEFORMATEX pcm(uint16_t channels, uint32_t rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<uint16_t>(channels * 2);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

// Owns one engine, one mastering voice and one source voice under manual pacing, so buffers end
// when a test calls pump. The constructor uses EXPECT rather than ASSERT because GoogleTest's
// fatal assertions return from the function, which a constructor does not allow.
struct Rig {
    explicit Rig(uint32_t masteringRate = 44100, uint16_t sourceChannels = 1, uint32_t sourceRate = 44100,
                 xaudio2_host::Sink sink = xaudio2_host::Sink::Capture) {
        // Clears what an earlier test left in the host; the configuration then goes in before
        // XAudio2Create, so the engine starts under it.
        xaudio2_host::reset();
        xaudio2_host::Config c;
        c.pacing = xaudio2_host::Pacing::Manual;
        c.sink = sink;
        c.deviceChannels = 1;
        xaudio2_host::configure(c);
        EXPECT_EQ(XAudio2Create(&engine, 0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
        EXPECT_EQ(
            engine->CreateMasteringVoice(&master, 0, masteringRate, 0, nullptr, nullptr, AudioCategory_GameEffects),
            S_OK);
        const WAVEFORMATEX f = pcm(sourceChannels, sourceRate);
        EXPECT_EQ(engine->CreateSourceVoice(&source, &f, 0, 2.0f, &callback, nullptr, nullptr), S_OK);
    }
    // Tears down against the direction of the audio: the source goes before the mastering voice it
    // plays into, and the engine last. A test that destroys the source itself must set it to null,
    // or it would be destroyed twice here.
    ~Rig() {
        if (source != nullptr)
            source->DestroyVoice();
        master->DestroyVoice();
        engine->Release();
        xaudio2_host::reset();
    }
    // The length is in bytes, so 64 samples give 128. The context pointer comes back in
    // OnBufferEnd and tells buffers apart.
    HRESULT submit(std::vector<int16_t> &samples, void *context = nullptr) {
        XAUDIO2_BUFFER b{};
        b.AudioBytes = static_cast<uint32_t>(samples.size() * 2);
        b.pAudioData = reinterpret_cast<const uint8_t *>(samples.data());
        b.pContext = context;
        return source->SubmitSourceBuffer(&b, nullptr);
    }
    IXAudio2 *engine = nullptr;
    IXAudio2MasteringVoice *master = nullptr;
    IXAudio2SourceVoice *source = nullptr;
    // As a member it outlives the destructor's body, so the voice is gone before the callback it
    // points to.
    Callback callback;
};

// One submit starts the chain and each end queues the next buffer. After pump(3) one buffer is
// still waiting, which lets pump(2) carry the total from 3 to 5.
TEST(XAudio2StandIn, PumpRunsExactlyNCallbacksOnTheVoiceThread) {
    Rig rig;
    rig.callback.payload.assign(64, 7);
    rig.callback.resubmit = rig.source;
    ASSERT_EQ(rig.submit(rig.callback.payload), S_OK);
    ASSERT_EQ(rig.source->Start(0, 0), S_OK);
    EXPECT_EQ(xaudio2_host::pump(3), 3);
    EXPECT_EQ(rig.callback.ends.load(), 3);
    EXPECT_NE(rig.callback.thread, std::this_thread::get_id());
    EXPECT_FALSE(rig.callback.overlapped);
    EXPECT_EQ(xaudio2_host::pump(2), 2);
    EXPECT_EQ(rig.callback.ends.load(), 5);
}

TEST(XAudio2StandIn, NothingQueuedOrStoppedMeansNoCallback) {
    Rig rig;
    EXPECT_EQ(xaudio2_host::pump(2), 0);
    std::vector<int16_t> s(16, 1);
    ASSERT_EQ(rig.submit(s), S_OK);
    EXPECT_EQ(xaudio2_host::pump(1), 0); // not started
    ASSERT_EQ(rig.source->Start(0, 0), S_OK);
    ASSERT_EQ(rig.source->Stop(0, 0), S_OK);
    EXPECT_EQ(xaudio2_host::pump(1), 0); // stopped keeps the buffer
    ASSERT_EQ(rig.source->Start(0, 0), S_OK);
    EXPECT_EQ(xaudio2_host::pump(1), 1);
}

// The samples are overwritten before Start, so a voice that kept the pointer would play 99s.
// Source and mastering are both mono at 44100 Hz, so the mastered samples must equal the submitted
// ones.
TEST(XAudio2StandIn, SubmitCopiesTheBytesAtTheCall) {
    Rig rig;
    std::vector<int16_t> s = {1, 2, 3, 4};
    ASSERT_EQ(rig.submit(s), S_OK);
    s.assign(4, 99); // the caller reuses its buffer at once
    ASSERT_EQ(rig.source->Start(0, 0), S_OK);
    ASSERT_EQ(xaudio2_host::pump(1), 1);
    const xaudio2_host::Capture cap = xaudio2_host::capture();
    EXPECT_EQ(cap.submitted, (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(cap.mastered, (std::vector<int16_t>{1, 2, 3, 4}));
}

// The voice is never started, so both ends come from the flush. The addresses of a and b serve
// purely as distinct contexts, and their order must match the order of submission.
TEST(XAudio2StandIn, FlushReportsTheDroppedBuffersThroughBufferEnd) {
    Rig rig;
    std::vector<int16_t> s(8, 5);
    int a = 0;
    int b = 0;
    ASSERT_EQ(rig.submit(s, &a), S_OK);
    ASSERT_EQ(rig.submit(s, &b), S_OK);
    ASSERT_EQ(rig.source->FlushSourceBuffers(), S_OK);
    rig.source->DestroyVoice(); // waits for the flushed reports
    // Keeps the Rig's destructor from destroying the voice a second time.
    rig.source = nullptr;
    EXPECT_EQ(rig.callback.ends.load(), 2);
    EXPECT_EQ(rig.callback.contexts, (std::vector<void *>{&a, &b}));
    EXPECT_TRUE(xaudio2_host::capture().mastered.empty());
}

// The callback tries to destroy the very voice that is calling it. The voice must survive the
// refusal, since the Rig still destroys it afterwards.
TEST(XAudio2StandIn, DestroyFromInsideTheCallbackIsRefusedAndCounted) {
    Rig rig;
    std::vector<int16_t> s(8, 5);
    rig.callback.destroyInside = rig.source;
    ASSERT_EQ(rig.submit(s), S_OK);
    ASSERT_EQ(rig.source->Start(0, 0), S_OK);
    ASSERT_EQ(xaudio2_host::pump(1), 1);
    EXPECT_EQ(xaudio2_host::counters().destroyFromCallback, 1);
    rig.callback.destroyInside = nullptr;
}

// The parameter names the one host call that is made to fail.
class InjectedFailures : public ::testing::TestWithParam<xaudio2_host::Call> {};

TEST_P(InjectedFailures, FailOnceThenWork) {
    xaudio2_host::reset();
    // Armed before any engine exists so that creation itself can be the failing call. The setup
    // calls below are repeated after their injected failure, and the repeat must succeed.
    xaudio2_host::failNext(GetParam(), XAUDIO2_E_DEVICE_INVALIDATED);
    IXAudio2 *engine = nullptr;
    HRESULT hr = XAudio2Create(&engine, 0, 1);
    if (GetParam() == xaudio2_host::Call::Create) {
        EXPECT_EQ(hr, XAUDIO2_E_DEVICE_INVALIDATED);
        EXPECT_EQ(engine, nullptr);
        hr = XAudio2Create(&engine, 0, 1);
    }
    ASSERT_EQ(hr, S_OK);
    IXAudio2MasteringVoice *master = nullptr;
    hr = engine->CreateMasteringVoice(&master, 0, 11000, 0, nullptr, nullptr, AudioCategory_GameEffects);
    if (GetParam() == xaudio2_host::Call::Mastering) {
        EXPECT_EQ(hr, XAUDIO2_E_DEVICE_INVALIDATED);
        hr = engine->CreateMasteringVoice(&master, 0, 11000, 0, nullptr, nullptr, AudioCategory_GameEffects);
    }
    ASSERT_EQ(hr, S_OK);
    Callback cb;
    IXAudio2SourceVoice *source = nullptr;
    const WAVEFORMATEX f = pcm(1, 44100);
    hr = engine->CreateSourceVoice(&source, &f, 0, 2.0f, &cb, nullptr, nullptr);
    if (GetParam() == xaudio2_host::Call::Source) {
        EXPECT_EQ(hr, XAUDIO2_E_DEVICE_INVALIDATED);
        EXPECT_EQ(source, nullptr);
        hr = engine->CreateSourceVoice(&source, &f, 0, 2.0f, &cb, nullptr, nullptr);
    }
    ASSERT_EQ(hr, S_OK);
    std::vector<int16_t> s(4, 1);
    XAUDIO2_BUFFER b{};
    b.AudioBytes = 8;
    b.pAudioData = reinterpret_cast<const uint8_t *>(s.data());
    // Both sides are booleans: the call must succeed exactly when it is not the one chosen to
    // fail. With Call::Submit both are false here, while the three calls below must still return
    // S_OK.
    EXPECT_EQ(source->SubmitSourceBuffer(&b, nullptr) == S_OK, GetParam() != xaudio2_host::Call::Submit);
    EXPECT_EQ(source->Start(0, 0) == S_OK, GetParam() != xaudio2_host::Call::Start);
    EXPECT_EQ(source->Stop(0, 0) == S_OK, GetParam() != xaudio2_host::Call::Stop);
    EXPECT_EQ(source->FlushSourceBuffers() == S_OK, GetParam() != xaudio2_host::Call::Flush);
    source->DestroyVoice();
    master->DestroyVoice();
    engine->Release();
    // Creations that failed must not be counted as alive either, so both counters return to zero
    // for each parameter.
    EXPECT_EQ(xaudio2_host::counters().enginesAlive, 0);
    EXPECT_EQ(xaudio2_host::counters().voicesAlive, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, InjectedFailures,
                         ::testing::Values(xaudio2_host::Call::Create, xaudio2_host::Call::Mastering,
                                           xaudio2_host::Call::Source, xaudio2_host::Call::Submit,
                                           xaudio2_host::Call::Start, xaudio2_host::Call::Stop,
                                           xaudio2_host::Call::Flush));

// Starts from a valid format and changes the sample width to 8 bits. The output pointer must stay
// null, so there is no voice to destroy.
TEST(XAudio2StandIn, RefusesFormatsItCannotPlay) {
    Rig rig;
    WAVEFORMATEX f = pcm(1, 44100);
    f.wBitsPerSample = 8;
    IXAudio2SourceVoice *v = nullptr;
    EXPECT_EQ(rig.engine->CreateSourceVoice(&v, &f, 0, 2.0f, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(v, nullptr);
}

struct MasteringRow {
    uint32_t sourceRate;
    uint32_t masteringRate;
    uint16_t sourceChannels;
};

class Mastering : public ::testing::TestWithParam<MasteringRow> {};

// Two buffers are used so that the seam between them is tested too. Interpolating between equal
// samples, or mixing two equal channels to one, must give exactly 1000 again.
TEST_P(Mastering, ConvertsRateAndChannelsKeepingLevelAndLength) {
    const MasteringRow &row = GetParam();
    Rig rig(row.masteringRate, row.sourceChannels, row.sourceRate);
    // A constant level in two buffers: the mastered stream keeps it and the duration.
    std::vector<int16_t> s(4410 * row.sourceChannels, 1000);
    ASSERT_EQ(rig.submit(s), S_OK);
    ASSERT_EQ(rig.submit(s), S_OK);
    ASSERT_EQ(rig.source->Start(0, 0), S_OK);
    ASSERT_EQ(xaudio2_host::pump(2), 2);
    const xaudio2_host::Capture cap = xaudio2_host::capture();
    EXPECT_EQ(cap.masteringRate, row.masteringRate);
    // Counts frames over both buffers: 44100 to 11000 Hz gives 8820 * 11000 / 44100 = 2200. The
    // tolerance of 2 covers the end of the stream, where the last frame has no successor to
    // interpolate towards.
    const double expected = 2.0 * 4410 * row.masteringRate / row.sourceRate;
    EXPECT_NEAR(static_cast<double>(cap.mastered.size()), expected, 2.0);
    for (int16_t v : cap.mastered)
        ASSERT_EQ(v, 1000);
}

INSTANTIATE_TEST_SUITE_P(Rates, Mastering,
                         ::testing::Values(MasteringRow{44100, 44100, 1}, MasteringRow{44100, 11000, 1},
                                           MasteringRow{22050, 44100, 1}, MasteringRow{44100, 48000, 2}));

TEST(XAudio2StandIn, MasteringInterpolatesBetweenSourceFrames) {
    Rig rig(88200, 1, 44100);
    std::vector<int16_t> s = {0, 100, 200, 300};
    ASSERT_EQ(rig.submit(s), S_OK);
    ASSERT_EQ(rig.source->Start(0, 0), S_OK);
    ASSERT_EQ(xaudio2_host::pump(1), 1);
    EXPECT_EQ(xaudio2_host::capture().mastered, (std::vector<int16_t>{0, 50, 100, 150, 200, 250, 300}));
}

TEST(XAudio2StandIn, AudioSinkWritesThePlayedFramesIntoTheWavAtTheSinkRate) {
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("xaudio2_sink_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".wav"))
            .string();
    audio_sink::Config sinkConfig;
    sinkConfig.clock = audio_sink::Clock::Manual;
    sinkConfig.output = audio_sink::Output::WavFile;
    sinkConfig.wavPath = path;
    audio_sink::configure(sinkConfig);
    const std::vector<int16_t> played = {10, -20, 30};
    {
        // The inner scope tears the voices down and resets the host before the sink is finished
        // and its file is read.
        Rig rig(11000, 1, 11000, xaudio2_host::Sink::AudioSink);
        std::vector<int16_t> s = played;
        ASSERT_EQ(rig.submit(s), S_OK);
        ASSERT_EQ(rig.source->Start(0, 0), S_OK);
        ASSERT_EQ(xaudio2_host::pump(1), 1);
    }
    audio_sink::finish();
    audio_sink::reset();
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fixed offsets below lie within a 44-byte WAV header: channels at 22, rate at 24 and data
    // length at 40. Stopping here on a short file keeps those reads in bounds.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    EXPECT_EQ(std::string(bytes.data() + 8, 8), "WAVEfmt ");
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint32_t dataBytes = 0;
    std::memcpy(&channels, bytes.data() + 22, 2);
    std::memcpy(&rate, bytes.data() + 24, 4);
    std::memcpy(&dataBytes, bytes.data() + 40, 4);
    EXPECT_EQ(channels, audio_sink::kChannels);
    EXPECT_EQ(rate, audio_sink::kRate);
    // Nothing may follow the sample data; the match also keeps the copy of dataBytes from offset
    // 44 inside the vector.
    ASSERT_EQ(bytes.size(), 44u + dataBytes);
    // The mono frames at 11000 Hz, interpolated onto the sink's 48000 Hz, on both sides, from the sink's time 0.
    std::vector<int16_t> expected;
    const double step = 11000.0 / 48000.0;
    // The step is about 0.229 source frames, so nine positions fit up to 2.0 and yield 18
    // interleaved samples. The second position gives 10 - 30 * 0.229 = 3.125, rounded to 3.
    for (double p = 0; p <= 2.0; p += step) {
        const int i = static_cast<int>(p);
        const double f = p - i;
        // At the last frame there is no right neighbour, so its own value is used instead of
        // reading past the end of played.
        const double v = i + 1 <= 2 ? played[i] + (played[i + 1] - played[i]) * f : played[i];
        expected.push_back(static_cast<int16_t>(std::lrint(v)));
        expected.push_back(static_cast<int16_t>(std::lrint(v)));
    }
    std::vector<int16_t> samples(dataBytes / 2);
    std::memcpy(samples.data(), bytes.data() + 44, dataBytes);
    EXPECT_EQ(samples, expected);
    std::filesystem::remove(path);
}

// Builds its objects by hand because Rig always selects manual pacing. Nothing resubmits, so the
// single buffer must end exactly once.
TEST(XAudio2StandIn, RealTimePacingDeliversWithoutPumping) {
    xaudio2_host::reset();
    xaudio2_host::Config c;
    c.pacing = xaudio2_host::Pacing::RealTime;
    xaudio2_host::configure(c);
    IXAudio2 *engine = nullptr;
    ASSERT_EQ(XAudio2Create(&engine, 0, 1), S_OK);
    IXAudio2MasteringVoice *master = nullptr;
    ASSERT_EQ(engine->CreateMasteringVoice(&master, 0, 0, 0, nullptr, nullptr, AudioCategory_GameEffects), S_OK);
    Callback cb;
    IXAudio2SourceVoice *source = nullptr;
    const WAVEFORMATEX f = pcm(1, 44100);
    ASSERT_EQ(engine->CreateSourceVoice(&source, &f, 0, 2.0f, &cb, nullptr, nullptr), S_OK);
    std::vector<int16_t> s(441, 0); // 10 ms
    XAUDIO2_BUFFER b{};
    b.AudioBytes = static_cast<uint32_t>(s.size() * 2);
    b.pAudioData = reinterpret_cast<const uint8_t *>(s.data());
    ASSERT_EQ(source->SubmitSourceBuffer(&b, nullptr), S_OK);
    ASSERT_EQ(source->Start(0, 0), S_OK);
    // Polls for up to 500 * 10 ms, about five seconds, for a 10 ms buffer, so a slow machine does
    // not fail the test while a voice that never delivers still ends it.
    for (int i = 0; i < 500 && cb.ends.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(cb.ends.load(), 1);
    // The voice must be destroyed before cb goes out of scope, since it holds a pointer to it.
    source->DestroyVoice();
    master->DestroyVoice();
    engine->Release();
    xaudio2_host::reset();
}

} // namespace
