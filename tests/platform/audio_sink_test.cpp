// The host's audio sink on its manual clock: sources at different rates land at their times and sum, saturating;
// gaps are silence; a source that falls behind starts again at the clock's now, unless it keeps its own time and
// says where its sound breaks off.
#include "platform/audio_sink/audio_sink.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t kFramesPerMs = audio_sink::kRate / 1000;

class AudioSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio_sink::reset();
        audio_sink::Config c;
        c.clock = audio_sink::Clock::Manual;
        c.output = audio_sink::Output::Capture;
        audio_sink::configure(c);
    }
    void TearDown() override { audio_sink::reset(); }
    static int16_t left(const std::vector<int16_t> &out, int64_t frame) { return out[static_cast<size_t>(frame) * 2]; }
    static int16_t right(const std::vector<int16_t> &out, int64_t frame) {
        return out[static_cast<size_t>(frame) * 2 + 1];
    }
};

TEST_F(AudioSinkTest, SourcesAtTwoRatesLandAtTheirTimesAndSumSaturating) {
    const int stereo = audio_sink::openSource(48000, 2);
    const int mono = audio_sink::openSource(24000, 1);
    std::vector<int16_t> loud(2 * 480, 30000); // 10 ms, both sides
    audio_sink::write(stereo, loud.data(), 480);
    audio_sink::advance(5);
    std::vector<int16_t> also(240, 10000); // 10 ms at 24 kHz, from 5 ms on
    audio_sink::write(mono, also.data(), also.size());
    audio_sink::finish();
    const std::vector<int16_t> out = audio_sink::captured();
    ASSERT_GE(out.size(), static_cast<size_t>(15 * kFramesPerMs * 2 - 2));
    EXPECT_EQ(left(out, 0), 30000);
    EXPECT_EQ(right(out, 4 * kFramesPerMs), 30000);
    // Where both play the sum passes the 16-bit range and stays at its top.
    EXPECT_EQ(left(out, 5 * kFramesPerMs + 10), 32767);
    EXPECT_EQ(right(out, 9 * kFramesPerMs), 32767);
    // After the first source's 10 ms only the second, both sides from its one channel.
    EXPECT_EQ(left(out, 12 * kFramesPerMs), 10000);
    EXPECT_EQ(right(out, 12 * kFramesPerMs), 10000);
}

TEST_F(AudioSinkTest, GapsAreSilenceAndALateSourceStartsAtTheClocksNow) {
    const int s = audio_sink::openSource(48000, 1);
    std::vector<int16_t> ten(480, 1000);
    audio_sink::write(s, ten.data(), ten.size()); // 0 .. 10 ms
    audio_sink::advance(100);                     // the source's next frame would be at 10 ms: 90 ms behind
    audio_sink::write(s, ten.data(), ten.size()); // starts at 100 ms
    audio_sink::advance(20);
    audio_sink::write(s, ten.data(), ten.size()); // 10 ms behind: follows on at 110 ms
    audio_sink::finish();
    const std::vector<int16_t> out = audio_sink::captured();
    ASSERT_GE(out.size() / 2, static_cast<size_t>(120 * kFramesPerMs));
    EXPECT_EQ(left(out, 5 * kFramesPerMs), 1000);
    for (int64_t ms : {11, 50, 99})
        EXPECT_EQ(left(out, ms * kFramesPerMs), 0) << ms;
    EXPECT_EQ(left(out, 100 * kFramesPerMs), 1000);
    EXPECT_EQ(left(out, 115 * kFramesPerMs), 1000);
    EXPECT_EQ(out.size() / 2, static_cast<size_t>(120 * kFramesPerMs)); // the file's time is the clock's time
}

TEST_F(AudioSinkTest, AContinuousSourceRunsOnHoweverLateItWritesUntilItsSpanEnds) {
    const int s = audio_sink::openSource(48000, 1, audio_sink::Placement::Continuous);
    std::vector<int16_t> ten(480, 1000);
    audio_sink::write(s, ten.data(), ten.size()); // 0 .. 10 ms
    audio_sink::advance(150);                     // its writer was held up: 140 ms behind
    audio_sink::write(s, ten.data(), ten.size()); // follows on at 10 ms all the same
    audio_sink::endSpan(s);                       // its sound breaks off at 20 ms
    audio_sink::advance(30);
    audio_sink::write(s, ten.data(), ten.size()); // starts again at the clock's 180 ms
    audio_sink::finish();
    const std::vector<int16_t> out = audio_sink::captured();
    ASSERT_EQ(out.size() / 2, static_cast<size_t>(190 * kFramesPerMs));
    for (int64_t ms : {0, 9, 10, 19})
        EXPECT_EQ(left(out, ms * kFramesPerMs), 1000) << ms;
    for (int64_t ms : {20, 100, 179})
        EXPECT_EQ(left(out, ms * kFramesPerMs), 0) << ms;
    for (int64_t ms : {180, 189})
        EXPECT_EQ(left(out, ms * kFramesPerMs), 1000) << ms;
}

TEST_F(AudioSinkTest, AContinuousSourceFarBehindTheClockLosesNoFrames) {
    const int s = audio_sink::openSource(48000, 1, audio_sink::Placement::Continuous);
    std::vector<int16_t> ten(480, 1000);
    audio_sink::write(s, ten.data(), ten.size()); // 0 .. 10 ms
    audio_sink::advance(500);                     // held up far past the sink's hold
    for (int i = 0; i < 3; ++i)
        audio_sink::write(s, ten.data(), ten.size()); // 10 .. 40 ms, each following on
    audio_sink::endSpan(s);
    audio_sink::finish();
    const std::vector<int16_t> out = audio_sink::captured();
    ASSERT_EQ(out.size() / 2, static_cast<size_t>(500 * kFramesPerMs));
    for (int64_t ms = 0; ms < 40; ++ms)
        ASSERT_EQ(left(out, ms * kFramesPerMs), 1000) << ms;
    for (int64_t ms : {40, 200, 499})
        EXPECT_EQ(left(out, ms * kFramesPerMs), 0) << ms;
}

TEST_F(AudioSinkTest, FramesBehindTheHoldAreWrittenAsTheClockMoves) {
    const int s = audio_sink::openSource(48000, 2);
    std::vector<int16_t> frames(2 * 48, 7);
    audio_sink::write(s, frames.data(), 48);
    EXPECT_TRUE(audio_sink::captured().empty()); // held for other sources
    audio_sink::advance(audio_sink::kHoldMs + 10);
    audio_sink::write(s, frames.data(), 48);
    const std::vector<int16_t> out = audio_sink::captured();
    EXPECT_EQ(out.size() / 2, static_cast<size_t>(10 * kFramesPerMs));
    EXPECT_EQ(left(out, 0), 7);
    EXPECT_EQ(left(out, 47), 7);
    EXPECT_EQ(left(out, 48), 0);
}

} // namespace
