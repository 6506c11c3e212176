/*
 * Checks the mixing code directly, without a device, a queue or an output. A fixture owns a mixer
 * and its channels, play sets up a channel as if a play command had run, and mix does one pass
 * into a fresh buffer that is compared with values worked out by hand. Callbacks get a test's own
 * record through their user pointer, so no counts are shared between tests. The last tests call
 * the resampler on a state of its own and make an allocation fail during a pass.
 */
#include "win8/sound/sound_mix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "core/memory/memory_system_alloc.h"

namespace {

// A mixer built by hand, as the play command leaves it: every expected row below is worked out on paper from
// the fixture's few samples, never by running a second mixer.
class MixerFixture {
public:
    // The mixer keeps pointers into channels_, so a fixture must stay where it was built and must
    // not be copied.
    MixerFixture() {
        for (int32_t n = 0; n < kSoundChannelCount; ++n) {
            channels_[n].index = n;
            mixer.channels[n] = &channels_[n];
        }
        mixer.outputRate = 44100;
        // 256 is full volume and leaves the sum unchanged.
        mixer.masterVolume = 256;
        // The step count is shared by the whole process, so a value set by another test is
        // replaced here.
        soundSetFadeSteps(kSoundDefaultFadeSteps);
    }
    // The mixer allocates monoScratch during a stereo pass, and the fixture is what gives it back.
    ~MixerFixture() { qor::qorFreeOS(mixer.monoScratch); }

    // The channel keeps raw pointers into samples, so the vector must outlive the mixing and must
    // not grow in between. A repeat of 0 means endless.
    SoundChannel &play(int32_t n, std::vector<int16_t> &samples, int32_t repeat, int32_t step = kSoundStepOne,
                       int32_t loopStart = 0) {
        SoundChannel &c = channels_[n];
        c.step = step;
        // Starts at the target level. A test that wants another volume has to set targetVolume
        // before it calls play.
        c.mixVolume = c.targetVolume;
        channelSetPosition(&c, samples.data());
        c.end = samples.data() + samples.size();
        c.loopStart = samples.data() + loopStart;
        c.repeatsLeft = repeat;
        c.endless = repeat == 0 ? 1 : 0;
        c.fraction = 0;
        c.heldFlag = 0;
        // No sample is held from an earlier play, so the first output does not interpolate out of
        // an old sound.
        c.heldSample = 0;
        return c;
    }

    std::vector<int16_t> mix(int32_t frames) {
        // The buffer starts with a pattern that is not silence, so a sample the mixer forgot to
        // write shows up in the comparison.
        std::vector<int16_t> out(static_cast<size_t>(frames) * (mixer.stereoOutput ? 2 : 1), 0x5555);
        mixerMix(&mixer, out.data(), frames);
        return out;
    }

    // Gives access to a channel before play, for the fields that play reads or leaves alone.
    SoundChannel &channel(int32_t n) { return channels_[n]; }
    SoundMixer mixer;

private:
    SoundChannel channels_[kSoundChannelCount];
};

// Handed to the callback as its user pointer; each test has its own on the stack.
struct Calls {
    int stopped = 0;
    std::vector<int32_t> repeatsSeen;
    std::vector<int32_t> stoppedChannels;
};

int32_t countStopped(void *info, void *user) {
    auto *calls = static_cast<Calls *>(user);
    ++calls->stopped;
    calls->stoppedChannels.push_back(static_cast<qorSoundChannelStoppedInfo *>(info)->channel);
    return 0;
}

// ---- one channel, sample-exact rows

struct MixRow {
    const char *name;
    std::vector<int16_t> source;
    // The number of plays, with 0 for endless.
    int32_t repeat;
    // 4096 moves one source sample per output sample; 2048 plays at half speed.
    int32_t step;
    // Both volumes count 256 as full.
    int32_t volume;
    int32_t master;
    // Its length also sets how many frames the pass mixes, so trailing zeros are part of the
    // claim.
    std::vector<int16_t> expected;
    bool stopsWithin; // the channel ends (and its stopped callback runs) inside the pass
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of its raw contents.
void PrintTo(const MixRow &row, std::ostream *os) { *os << row.name; }

class MixRows : public ::testing::TestWithParam<MixRow> {};

TEST_P(MixRows, ProducesTheHandComputedSamples) {
    const MixRow &row = GetParam();
    MixerFixture f;
    std::vector<int16_t> source = row.source;
    Calls calls;
    SoundChannel &c = f.channel(3);
    // Has to come before play, which copies the target into the volume used for mixing.
    c.targetVolume = static_cast<int16_t>(row.volume);
    c.stopped = countStopped;
    c.stoppedUser = &calls;
    f.play(3, source, row.repeat, row.step);
    f.mixer.masterVolume = row.master;
    EXPECT_EQ(f.mix(static_cast<int32_t>(row.expected.size())), row.expected);
    EXPECT_EQ(calls.stopped, row.stopsWithin ? 1 : 0);
    EXPECT_EQ(channelIsIdle(&c), row.stopsWithin);
    // Bit 3 belongs to channel 3. The pass must clear it when the sound ends, or the channel would
    // never be offered as free.
    EXPECT_EQ((f.mixer.usedMask.load() >> 3) & 1u, row.stopsWithin ? 0u : 1u);
}

// The seam row traced at half speed: 0, 2048, 4096, then 2048 halfway from the held 4096 to the
// loop start 0, then 0, 2048, 4096 for the second play. No play follows that one, so the next 2048
// is halfway down to silence. Shifts round toward minus infinity: -3 * 128 >> 8 is -2 and -1001 *
// 128 >> 8 is -501.
INSTANTIATE_TEST_SUITE_P(
    Mix, MixRows,
    ::testing::Values(
        // At the output rate the samples are copied as they are; after the last one the rest is silence.
        MixRow{"CopyOnce", {100, -200, 300, 32767}, 1, 4096, 256, 256, {100, -200, 300, 32767, 0, 0}, true},
        // 11000 Hz into 44100 Hz: step 988; a ramp of slope 4096 interpolates to 988 per output sample.
        MixRow{"Step988Ramp", {0, 4096, 8192, 12288}, 1, 988, 256, 256, {0, 988, 1976, 2964, 3952, 4940}, false},
        // The same step over an impulse: up the ramp, then down from the peak by 844/4096.
        MixRow{"Step988Impulse", {0, 4096, 0, 0}, 1, 988, 256, 256, {0, 988, 1976, 2964, 3952, 3252}, false},
        // Final play at half speed: past the last sample the output interpolates toward 0.
        MixRow{"RepeatOnceTowardZero", {4096, 4096}, 1, 2048, 256, 256, {4096, 4096, 4096, 2048, 0, 0}, true},
        // Two plays copied: the second from the loop start, then silence.
        MixRow{"RepeatTwiceCopy", {1, 2, 3}, 2, 4096, 256, 256, {1, 2, 3, 1, 2, 3, 0, 0}, true},
        // Two plays resampled: the seam interpolates from the held last sample into the loop start.
        MixRow{"RepeatTwiceSeam", {0, 4096}, 2, 2048, 256, 256, {0, 2048, 4096, 2048, 0, 2048, 4096, 2048, 0, 0}, true},
        // Endless: wraps without end.
        MixRow{"Endless", {5, 6}, 0, 4096, 256, 256, {5, 6, 5, 6, 5}, false},
        // The master volume is an arithmetic shift without clamping; 128 halves (-3 becomes -2).
        MixRow{"MasterHalves", {1000, -1000, -3, 3}, 0, 4096, 256, 128, {500, -500, -2, 1}, false},
        MixRow{"MasterZeroClears", {1000, -1000}, 0, 4096, 256, 0, {0, 0, 0}, false},
        // The channel volume scales before the sum; volume 0 writes silence and still advances.
        MixRow{"ChannelVolumeHalf", {1000, -1001}, 0, 4096, 128, 256, {500, -501, 500}, false},
        MixRow{"ChannelVolumeZero", {1000, 2000}, 1, 4096, 0, 256, {0, 0, 0}, true},
        MixRow{"ResampledVolumeZero", {1000, 2000, 3000}, 0, 2048, 0, 256, {0, 0, 0}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Sums of 60000 and -60000 stop at the 16-bit limits instead of wrapping around. The third pair
// cancels to 0 and shows that opposite samples are not touched by the limit.
TEST(Mix, TwoFullScaleChannelsSaturate) {
    MixerFixture f;
    std::vector<int16_t> a = {30000, -30000, 30000, 100};
    std::vector<int16_t> b = {30000, -30000, -30000, -50};
    f.play(0, a, 0);
    f.play(5, b, 0);
    EXPECT_EQ(f.mix(4), (std::vector<int16_t>{32767, -32768, 0, 50}));
}

// Even with nothing to play, the pass has to write every sample, five in mono and ten in stereo,
// since the buffer goes to the output as it is.
TEST(Mix, NoChannelClearsTheBufferInBothLayouts) {
    for (bool stereo : {false, true}) {
        MixerFixture f;
        f.mixer.stereoOutput = stereo;
        std::vector<int16_t> out = f.mix(5);
        EXPECT_EQ(out, std::vector<int16_t>(out.size(), 0)) << stereo;
        EXPECT_EQ(f.mixer.usedMask.load(), 0u);
    }
}

// The pass works out the used mask anew, and channel 7 is not playing. Its bit survives only
// because the pending mask is carried over; without that, a channel that is still waiting would
// look free.
TEST(Mix, PendingBitsStayInTheUsedMask) {
    MixerFixture f;
    f.mixer.pendingMask = 1u << 7;
    f.mix(2);
    EXPECT_EQ(f.mixer.usedMask.load(), 1u << 7);
}

// The mono channels are added first, 100 + 1 = 101, and the sum appears on both sides. The fourth
// frame is past both sounds and is silent.
TEST(Mix, MonoChannelInStereoIsHeardOnBothSides) {
    MixerFixture f;
    f.mixer.stereoOutput = true;
    std::vector<int16_t> a = {100, -200, 300};
    std::vector<int16_t> b = {1, 1, 1};
    f.play(2, a, 1);
    f.play(9, b, 1);
    EXPECT_EQ(f.mix(4), (std::vector<int16_t>{101, 101, -199, -199, 301, 301, 0, 0}));
}

// ---- end of sample

struct EndSampleScript {
    std::vector<int16_t> *next = nullptr; // handed over on the first call; the second call stops
    int calls = 0;
    // The repeatsLeft values in the order in which the callback saw them.
    std::vector<int32_t> repeats;
};

// Returning 1 lets the channel go on and 0 stops it. Without next it always returns 1; with next
// it hands over the new data once and stops on the second call.
int32_t endSampleSwitch(void *info, void *user) {
    auto *script = static_cast<EndSampleScript *>(user);
    auto *record = static_cast<qorSoundEndSampleInfo *>(info);
    script->repeats.push_back(record->repeatsLeft);
    // The record must arrive empty, because the mixer takes whatever stands in newData afterwards
    // as the new sound.
    EXPECT_EQ(record->newData, nullptr);
    EXPECT_EQ(record->newCount, 0);
    if (script->calls++ == 0 && script->next != nullptr) {
        record->newData = script->next->data();
        record->newCount = static_cast<int32_t>(script->next->size());
        return 1;
    }
    return script->next == nullptr ? 1 : 0;
}

// The switch happens inside a single pass: 7 follows directly on 2. The second end of sample gets
// a 0, so the channel stops and the last two samples are silent.
TEST(EndOfSample, NewDataContinuesWithoutAGapThenZeroStops) {
    MixerFixture f;
    std::vector<int16_t> first = {1, 2};
    std::vector<int16_t> second = {7, 8, 9};
    EndSampleScript script{&second};
    Calls calls;
    SoundChannel &c = f.play(0, first, 1);
    c.endSample = endSampleSwitch;
    c.endSampleUser = &script;
    c.stopped = countStopped;
    c.stoppedUser = &calls;
    EXPECT_EQ(f.mix(7), (std::vector<int16_t>{1, 2, 7, 8, 9, 0, 0}));
    EXPECT_EQ(script.calls, 2);
    EXPECT_EQ(calls.stopped, 1);
    EXPECT_TRUE(channelIsIdle(&c));
}

// Five samples from a loop of two pass the end twice, after the second and the fourth, so there
// are two calls. An endless channel has no count to report and gives -1.
TEST(EndOfSample, EndlessChannelReportsMinusOne) {
    MixerFixture f;
    std::vector<int16_t> data = {5, 6};
    EndSampleScript script;
    SoundChannel &c = f.play(0, data, 0);
    c.endSample = endSampleSwitch;
    c.endSampleUser = &script;
    EXPECT_EQ(f.mix(5), (std::vector<int16_t>{5, 6, 5, 6, 5}));
    EXPECT_EQ(script.repeats, (std::vector<int32_t>{-1, -1}));
}

// With a callback the repeat count is only reported: it falls from 1 to 0 and stays there while
// the callback's result keeps the channel going.
TEST(EndOfSample, RepeatCountDoesNotStopAChannelWithACallback) {
    MixerFixture f;
    std::vector<int16_t> data = {4};
    EndSampleScript script; // always continues
    // One sample per play, so each of the four outputs reaches the end and calls back once.
    SoundChannel &c = f.play(0, data, 2);
    c.endSample = endSampleSwitch;
    c.endSampleUser = &script;
    EXPECT_EQ(f.mix(4), (std::vector<int16_t>{4, 4, 4, 4}));
    EXPECT_EQ(script.repeats, (std::vector<int32_t>{1, 0, 0, 0}));
    EXPECT_FALSE(channelIsIdle(&c));
}

TEST(EndOfSample, NewDataIsReadOnlyInsideWhatWasGiven) {
    // A large step overshoots the end; the overshoot may not carry the channel past the new data.
    SoundChannel c;
    std::vector<int16_t> old = {1, 2, 3, 4};
    std::vector<int16_t> fresh = {9, 8};
    // The end lies before the vector's real end, so a position beyond it still points at valid
    // memory or one past it.
    c.end = old.data() + 2;
    // The new data also has two samples, so carrying the overshoot of two over would land exactly
    // on its end, outside what was given.
    channelSetPosition(&c, old.data() + 4); // two past the end
    c.repeatsLeft = 1;
    struct Give {
        static int32_t call(void *info, void *user) {
            auto *r = static_cast<qorSoundEndSampleInfo *>(info);
            auto *v = static_cast<std::vector<int16_t> *>(user);
            r->newData = v->data();
            r->newCount = static_cast<int32_t>(v->size());
            return 1;
        }
    };
    c.endSample = Give::call;
    c.endSampleUser = &fresh;
    // True means that the channel goes on, now in the new data.
    ASSERT_TRUE(channelEndOfSample(&c, nullptr, 0, true));
    EXPECT_GE(c.position, fresh.data());
    EXPECT_LT(c.position, fresh.data() + fresh.size());
    EXPECT_EQ(c.end, fresh.data() + fresh.size());
}

// ---- fades

struct FadeRow {
    const char *name;
    bool fadeIn;
    int32_t frame;
    int16_t expected;
};

class FadeRows : public ::testing::TestWithParam<FadeRow> {};

// Looks at one frame of a fade over a constant level, so the expected value is simply the fade's
// share of 15000.
TEST_P(FadeRows, LevelAtFrame) {
    const FadeRow &row = GetParam();
    MixerFixture f;
    // Longer than the pass of 300 frames, so no loop falls into the fade.
    std::vector<int16_t> dc(400, 15000);
    SoundChannel &c = f.play(0, dc, 0);
    // The counter starts at the number of steps, 15, and each step lasts 20 samples.
    c.fadeCounter = static_cast<int16_t>(soundFadeSteps());
    c.fadeIn = row.fadeIn ? 1 : 0;
    c.fadeSampleCount = 0;
    // A pause with a fade under way takes hold when the fade has run out, so the fade is heard
    // first.
    if (!row.fadeIn)
        c.paused = 1;
    std::vector<int16_t> out = f.mix(300);
    EXPECT_EQ(out[static_cast<size_t>(row.frame)], row.expected);
}

// Fading out, frame n has 14 - n / 20 fifteenths of the level: frame 19 has 14000, frame 20 has
// 13000 and frame 280 has 0. Fading in, it has n / 20 + 1 fifteenths until the full level is
// reached at frame 280.
INSTANTIATE_TEST_SUITE_P(Fades, FadeRows,
                         ::testing::Values(FadeRow{"OutFirst", false, 0, 14000}, FadeRow{"OutStep", false, 19, 14000},
                                           FadeRow{"OutSecondStep", false, 20, 13000},
                                           FadeRow{"OutLast", false, 279, 1000}, FadeRow{"OutSilent", false, 280, 0},
                                           FadeRow{"OutStaysSilent", false, 299, 0}, FadeRow{"InFirst", true, 0, 1000},
                                           FadeRow{"InSecondStep", true, 20, 2000}, FadeRow{"InLast", true, 279, 14000},
                                           FadeRow{"InFull", true, 280, 15000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Fades, PausedChannelIsSilentAfterItsFadeAndStopRunsTheCallback) {
    MixerFixture f;
    std::vector<int16_t> dc(100, 3000);
    Calls calls;
    SoundChannel &c = f.play(1, dc, 0);
    c.stopped = countStopped;
    c.stoppedUser = &calls;
    c.paused = 1; // no fade in flight: it takes effect at once
    EXPECT_EQ(f.mix(3), (std::vector<int16_t>{0, 0, 0}));
    // A paused channel is silent but still taken, so it can go on later.
    EXPECT_FALSE(channelIsIdle(&c));
    c.paused = 0;
    // The stop is carried out by the next pass, which runs the stopped callback and gives up the
    // channel's bit in the used mask.
    c.stopPending = 1;
    f.mix(3);
    EXPECT_EQ(calls.stopped, 1);
    EXPECT_TRUE(channelIsIdle(&c));
    EXPECT_EQ(f.mixer.usedMask.load(), 0u);
}

// A stereo frame has two samples, so a step of 20 frames covers 40 samples and both sides of a
// frame get the same level: 1500 * 14 / 15 = 1400, then 1300.
TEST(Fades, StereoFadeStepsEveryFortySamples) {
    SoundChannel c;
    c.fadeCounter = static_cast<int16_t>(kSoundDefaultFadeSteps);
    std::vector<int16_t> buf(100, 1500);
    channelFade(&c, buf.data(), 50, true);
    EXPECT_EQ(buf[0], 1400);
    EXPECT_EQ(buf[39], 1400);
    EXPECT_EQ(buf[40], 1300);
    // The counter runs in samples, not frames: 50 stereo frames count as 100.
    EXPECT_EQ(c.fadeSampleCount, 100);
}

// ---- generators

struct Generator {
    int16_t value = 0;
    // Any other value is returned as it is, even if it does not match what was written.
    int32_t result = -2; // -2: produce what was asked
    int calls = 0;
    std::vector<int32_t> mixFlags;
    bool endAfterFirst = false;
};

// Serves as both mono and stereo generator and can return a count that is wrong on purpose.
int32_t generate(void *info, void *user) {
    auto *g = static_cast<Generator *>(user);
    auto *r = static_cast<qorSoundGenAudioInfo *>(info);
    ++g->calls;
    g->mixFlags.push_back(r->mix);
    const int32_t frames = g->result == -2 ? r->samplesWanted : g->result;
    // Whatever result is returned, the amount written stays between 0 and samplesWanted, so an
    // overrun seen by a test comes from the mixer and not from this callback.
    const int32_t write = frames < r->samplesWanted ? (frames > 0 ? frames : 0) : r->samplesWanted;
    // samplesWanted counts frames; in stereo each takes two values in the target.
    const int32_t per = r->stereo ? 2 : 1;
    for (int32_t i = 0; i < write * per; ++i) {
        // With mix set, the target already holds other channels and the value is added. Otherwise
        // the old contents mean nothing and are overwritten with value, value + 1 and so on.
        r->target[i] = r->mix ? soundSaturate(r->target[i] + g->value) : static_cast<int16_t>(g->value + i);
    }
    if (g->endAfterFirst)
        r->endOfSample = 1;
    return g->result == -2 ? write : g->result;
}

TEST(Generators, OverwriteThenMix) {
    MixerFixture f;
    // A generator's channel still needs a play in progress, so it gets a one-sample sound that is
    // never heard.
    std::vector<int16_t> dummy = {0};
    Generator high{100};
    Generator low{5};
    SoundChannel &h = f.play(4, dummy, 0);
    h.genAudio = generate;
    h.genAudioUser = &high;
    SoundChannel &l = f.play(1, dummy, 0);
    l.genAudio = generate;
    l.genAudioUser = &low;
    // Channel 4 goes first and overwrites (100, 101, 102); channel 1 adds 5.
    EXPECT_EQ(f.mix(3), (std::vector<int16_t>{105, 106, 107}));
    EXPECT_EQ(high.mixFlags, std::vector<int32_t>{0});
    EXPECT_EQ(low.mixFlags, std::vector<int32_t>{1});
}

struct StarvedRow {
    const char *name;
    int32_t result;
};

class StarvedGenerators : public ::testing::TestWithParam<StarvedRow> {};

// Results of zero, below zero, too large and too small must all end the pass within the eight
// frames.
TEST_P(StarvedGenerators, EndThePassWithoutOverrunOrHang) {
    MixerFixture f;
    std::vector<int16_t> dummy = {0};
    Generator g{7, GetParam().result};
    SoundChannel &c = f.play(0, dummy, 0);
    c.genAudio = generate;
    c.genAudioUser = &g;
    // A result of 1000 for eight wanted frames would run into the guard samples if the mixer
    // believed it.
    std::vector<int16_t> out(8 + 4, 0x1111); // four guard samples after the pass
    // Runs on another thread so that the wait below can time out and report a pass that does not
    // end.
    auto done = std::async(std::launch::async, [&] { mixerMix(&f.mixer, out.data(), 8); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the mixing pass spins";
    for (size_t i = 8; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0x1111) << "overrun at " << i;
    // The result of 1 needs the most calls, one per frame, which makes eight.
    EXPECT_LE(g.calls, 8);
}

INSTANTIATE_TEST_SUITE_P(Results, StarvedGenerators,
                         ::testing::Values(StarvedRow{"Zero", 0}, StarvedRow{"Negative", -5},
                                           StarvedRow{"TooMany", 1000}, StarvedRow{"One", 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// A result of 0 means that the generator has nothing for now. The mixer does not ask again in the
// same pass, and it writes silence over the rest.
TEST(Generators, ZeroResultFillsSilence) {
    MixerFixture f;
    std::vector<int16_t> dummy = {0};
    Generator g{7, 0};
    SoundChannel &c = f.play(0, dummy, 0);
    c.genAudio = generate;
    c.genAudioUser = &g;
    EXPECT_EQ(f.mix(4), (std::vector<int16_t>{0, 0, 0, 0}));
    EXPECT_EQ(g.calls, 1);
}

TEST(Generators, StereoGeneratorAdvancesByFrames) {
    MixerFixture f;
    f.mixer.stereoOutput = true;
    std::vector<int16_t> dummy = {0};
    Generator g{10, 1}; // one frame (two samples) per call
    SoundChannel &c = f.play(0, dummy, 0);
    // A mono generator is set too, but g is tied to the stereo one, so the three calls counted
    // below show which of them was asked.
    c.genAudio = generate;
    c.genStereoAudio = generate;
    c.genStereoAudioUser = &g;
    // Each call overwrites its frame with 10, 11: a call that advanced by samples would overwrite half frames.
    EXPECT_EQ(f.mix(3), (std::vector<int16_t>{10, 11, 10, 11, 10, 11}));
    EXPECT_EQ(g.calls, 3);
}

TEST(Generators, EndFlagRunsEndOfSampleAndStops) {
    MixerFixture f;
    std::vector<int16_t> dummy = {0};
    // Writes 50 and 51 and returns 2 of the 4 frames wanted.
    Generator g{50, 2};
    // The flag ends the sample as if its data had run out. The channel is on its last play, so it
    // stops and the generator is not called again.
    g.endAfterFirst = true;
    Calls calls;
    SoundChannel &c = f.play(0, dummy, 1);
    c.genAudio = generate;
    c.genAudioUser = &g;
    c.stopped = countStopped;
    c.stoppedUser = &calls;
    EXPECT_EQ(f.mix(4), (std::vector<int16_t>{50, 51, 0, 0}));
    EXPECT_EQ(calls.stopped, 1);
    EXPECT_TRUE(channelIsIdle(&c));
}

// ---- resampler on its own state (the recording path uses it this way)

TEST(Resampler, ReportsTheEndAndHoldsTheLastSampleForTheNextPlay) {
    std::vector<int16_t> src = {0, 4096};
    // Two plays left, half speed, full volume and no held sample.
    SoundResampleState s{src.data(), src.data() + 2, 2, 0, 2048, 256, 0, 0};
    int16_t out[8] = {};
    bool ended = false;
    // Only 2 of the 8 samples come back: the last source sample has no neighbour to interpolate
    // with until the caller has dealt with the end, so it is held instead of being written.
    EXPECT_EQ(mixerResample(out, 8, false, &ended, &s), 2);
    EXPECT_TRUE(ended);
    EXPECT_EQ(s.heldFlag, 1);
    EXPECT_EQ(s.heldSample, 4096);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 2048);
}

TEST(Resampler, PassEndingInsideTheSeamResumesThere) {
    std::vector<int16_t> src = {0, 4096};
    // Starts where the test above leaves off: 4096 is held from the old play and the position is
    // already at the start of the next.
    SoundResampleState s{src.data(), src.data() + 2, 1, 0, 2048, 256, 4096, 1};
    int16_t out[2] = {};
    bool ended = false;
    // One sample at a time, so that the pass ends halfway through the seam.
    EXPECT_EQ(mixerResample(out, 1, false, &ended, &s), 1);
    EXPECT_EQ(out[0], 4096);
    // The position must not move yet, because the next sample still lies between the held 4096 and
    // the first source sample.
    EXPECT_EQ(s.position, src.data());
    EXPECT_EQ(s.heldFlag, 1);
    EXPECT_EQ(mixerResample(out, 2, false, &ended, &s), 2);
    // Halfway from 4096 to 0 gives 2048; the seam then ends and the first source sample follows.
    EXPECT_EQ(out[0], 2048);
    EXPECT_EQ(out[1], 0);
    EXPECT_FALSE(ended);
}

// The third argument chooses adding over overwriting: 40000 is limited to 32767, while 30000 -
// 10000 stays 20000. The constant source makes interpolated samples equal to the plain ones.
TEST(Resampler, MixAddsWithSaturation) {
    std::vector<int16_t> src = {30000, 30000, 30000};
    SoundResampleState s{src.data(), src.data() + 3, 0, 0, 2048, 256, 0, 0};
    int16_t out[3] = {10000, -10000, 0};
    bool ended = false;
    EXPECT_EQ(mixerResample(out, 3, true, &ended, &s), 3);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], 20000);
    EXPECT_EQ(out[2], 30000);
}

// ---- scratch growth failure

bool failAll(size_t) { return true; }

// Mono channels in a stereo pass are first mixed into a scratch buffer. If that cannot be
// allocated, the pass writes silence instead of stopping or leaving the buffer unwritten.
TEST(Mix, FailedScratchGrowthSilencesMonoChannelsForThePass) {
    MixerFixture f;
    f.mixer.stereoOutput = true;
    std::vector<int16_t> a = {100, 200};
    f.play(0, a, 0);
    // The fixture is new and has no scratch buffer yet, so the first pass has to allocate one and
    // fails.
    qor::systemAllocSetFailureInjector(failAll);
    std::vector<int16_t> out = f.mix(4);
    // Removed before the second pass, which needs the allocation to work.
    qor::systemAllocSetFailureInjector(nullptr);
    // The failed allocation leaves this flag set for the process, so it is cleared before other
    // tests run.
    qor::memoryClearOutOfMemoryFlag();
    EXPECT_EQ(out, std::vector<int16_t>(8, 0));
    // The failure lasts for one pass: the next one gets its buffer and the channel is heard on
    // both sides.
    EXPECT_EQ(f.mix(2), (std::vector<int16_t>{100, 100, 200, 200}));
}

} // namespace
