#include "win8/sound/sound_device.h"

#include "core/device/device_modules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/xaudio2/host.h"
#include "support/sound_fixture.h"
#include "win8/sound/xaudio2/xaudio2_output.h"

namespace {

using Env = SoundDeviceEnvironment;

// ---- properties

struct PropertyRow {
    const char *name;
    int32_t (*call)();
    // A captureless lambda, so a row can set a property and read it back within one environment.
    int32_t result;
    // In the refused rows getters answer -1 and the other calls answer 1.
    int32_t error;
    // The severity: refused values give 1, an invalid channel gives 2, and so do a null callback
    // and an unregister with a bad type.
    int32_t severity;
};

// Each row runs as its own test with a fresh Env, so a volume or rate set by one row does not
// reach the next.
class SoundProperties : public ::testing::TestWithParam<PropertyRow> {};

TEST_P(SoundProperties, ResultAndError) {
    Env env;
    const PropertyRow &row = GetParam();
    // Without a mixer the calls would fail for another reason than the one the row names, so the
    // test ends here.
    ASSERT_NE(env.mixer(), nullptr);
    EXPECT_EQ(row.call(), row.result);
    const DeviceErrorSlot slot = Env::slot();
    EXPECT_EQ(slot.code, row.error);
    // Rows that expect no error carry 0 as a filler, so the severity is compared only where an
    // error is expected.
    if (row.error != 0) {
        EXPECT_EQ(slot.severity, row.severity);
    }
}

// The used-channel mask of an idle device reads 0xFF000000: the 24 channels take bits 0 to 23, and
// the eight bits that have no channel read as used.
INSTANTIATE_TEST_SUITE_P(
    Rows, SoundProperties,
    ::testing::Values(
        PropertyRow{"RatioAtDefault", [] { return qorSoundChannelGetInt(0, QOR_SOUND_CHANNEL_INT_PITCH); }, 0x10000, 0,
                    0},
        PropertyRow{"RatioHalf",
                    [] {
                        // The ratio is 16.16 fixed point relative to the default rate, with
                        // 0x10000 as 1.0. 0x8000 is one half, so the default of 11000 becomes
                        // 5500.
                        qorSoundChannelSetInt(2, QOR_SOUND_CHANNEL_INT_PITCH, 0x8000);
                        return qorSoundChannelGetInt(2, QOR_SOUND_CHANNEL_INT_RATE);
                    },
                    5500, 0, 0},
        PropertyRow{"RateCapped",
                    [] {
                        // One above the limit of 0x40000. A channel's rate is capped without an
                        // error, while the same number is refused as the default rate further
                        // down.
                        qorSoundChannelSetInt(1, QOR_SOUND_CHANNEL_INT_RATE, 0x40001);
                        return qorSoundChannelGetInt(1, QOR_SOUND_CHANNEL_INT_RATE);
                    },
                    0x40000, 0, 0},
        PropertyRow{"NegativeRateRefused", [] { return qorSoundChannelSetInt(1, QOR_SOUND_CHANNEL_INT_RATE, -1); }, 1,
                    1, 1},
        PropertyRow{"NegativeRatioRefused",
                    [] { return qorSoundChannelSetInt(1, QOR_SOUND_CHANNEL_INT_PITCH, -0x10000); }, 1, 1, 1},
        PropertyRow{"VolumeClampedHigh",
                    [] {
                        // Volumes run from 0 to 256 and are clamped without an error, so 300 reads
                        // back as 256.
                        qorSoundChannelSetInt(3, QOR_SOUND_CHANNEL_INT_VOLUME, 300);
                        return qorSoundChannelGetInt(3, QOR_SOUND_CHANNEL_INT_VOLUME);
                    },
                    256, 0, 0},
        PropertyRow{"VolumeClampedLow",
                    [] {
                        // The lower end of the same clamp: -5 reads back as 0 and leaves no error.
                        qorSoundChannelSetInt(3, QOR_SOUND_CHANNEL_INT_VOLUME, -5);
                        return qorSoundChannelGetInt(3, QOR_SOUND_CHANNEL_INT_VOLUME);
                    },
                    0, 0, 0},
        PropertyRow{"UserWord",
                    [] {
                        // The user word is kept as given, sign included, with no range applied to
                        // it.
                        qorSoundChannelSetInt(4, QOR_SOUND_CHANNEL_INT_USER_WORD, -77);
                        return qorSoundChannelGetInt(4, QOR_SOUND_CHANNEL_INT_USER_WORD);
                    },
                    -77, 0, 0},
        PropertyRow{"ChannelPropertyUnknown", [] { return qorSoundChannelGetInt(0, 6); }, -1, 1, 1},
        PropertyRow{"ChannelPlayingReadOnly", [] { return qorSoundChannelSetInt(0, QOR_SOUND_CHANNEL_INT_IN_USE, 1); },
                    1, 1, 1},
        PropertyRow{"InvalidChannelGet", [] { return qorSoundChannelGetInt(24, QOR_SOUND_CHANNEL_INT_RATE); }, -1, 1,
                    2},
        PropertyRow{"NegativeChannelSet", [] { return qorSoundChannelSetInt(-1, QOR_SOUND_CHANNEL_INT_RATE, 8000); }, 1,
                    1, 2},
        PropertyRow{"InvalidChannelPause", [] { return qorSoundChannelPause(30); }, 1, 1, 2},
        PropertyRow{"DefaultRateTooHigh", [] { return qorSoundSetInt(QOR_SOUND_INT_DEFAULT_RATE, 0x40001); }, 1, 1, 1},
        PropertyRow{"DefaultRateZero", [] { return qorSoundSetInt(QOR_SOUND_INT_DEFAULT_RATE, 0); }, 1, 1, 1},
        PropertyRow{"DefaultRateNegative", [] { return qorSoundSetInt(QOR_SOUND_INT_DEFAULT_RATE, -8000); }, 1, 1, 1},
        PropertyRow{"OutputRateReadOnly", [] { return qorSoundSetInt(QOR_SOUND_INT_OUTPUT_RATE, 22050); }, 1, 1, 1},
        PropertyRow{"OutputRate", [] { return qorSoundGetInt(QOR_SOUND_INT_OUTPUT_RATE); }, 44100, 0, 0},
        PropertyRow{"DefaultRate", [] { return qorSoundGetInt(QOR_SOUND_INT_DEFAULT_RATE); }, 11000, 0, 0},
        PropertyRow{"ChannelCount", [] { return qorSoundGetInt(QOR_SOUND_INT_CHANNEL_COUNT); }, 24, 0, 0},
        PropertyRow{"UsedMaskWithUpperBits", [] { return qorSoundGetInt(QOR_SOUND_INT_USED_CHANNELS); },
                    static_cast<int32_t>(0xFF000000u), 0, 0},
        PropertyRow{"Available", [] { return qorSoundGetInt(QOR_SOUND_INT_AVAILABLE); }, 1, 0, 0},
        PropertyRow{"VolDefaultSetting", [] { return qorSoundGetInt(QOR_SOUND_INT_DEFAULT_VOLUME); }, 256, 0, 0},
        PropertyRow{"Mono", [] { return qorSoundGetInt(QOR_SOUND_INT_STEREO); }, 0, 0, 0},
        PropertyRow{"MasterAtStart", [] { return qorSoundGetInt(QOR_SOUND_INT_VOLUME); }, 256, 0, 0},
        PropertyRow{"MasterClamped",
                    [] {
                        // The master volume has the same range as a channel's: 999 becomes 256
                        // without an error.
                        qorSoundSetInt(QOR_SOUND_INT_VOLUME, 999);
                        return qorSoundGetInt(QOR_SOUND_INT_VOLUME);
                    },
                    256, 0, 0},
        PropertyRow{"MasterNegativeClamped",
                    [] {
                        // Clamping -4 gives 0.
                        qorSoundSetInt(QOR_SOUND_INT_VOLUME, -4);
                        return qorSoundGetInt(QOR_SOUND_INT_VOLUME);
                    },
                    0, 0, 0},
        PropertyRow{"DeviceUnknown", [] { return qorSoundGetInt(8); }, -1, 1, 1},
        PropertyRow{"FreeChannel", [] { return qorSoundGetFreeChannel(); }, 0, 0, 0},
        PropertyRow{"PlayNull", [] { return qorSoundChannelPlay(0, nullptr, 4, 1, 0); }, 1, 1, 1},
        PropertyRow{"PlayZeroCount",
                    [] {
                        // The buffer itself is valid, so the count of 0 is the one thing the call
                        // can refuse.
                        static int16_t s[4] = {};
                        return qorSoundChannelPlay(0, s, 0, 1, 0);
                    },
                    1, 1, 1},
        PropertyRow{"PlayNegativeCount",
                    [] {
                        // A negative count is refused like zero.
                        static int16_t s[4] = {};
                        return qorSoundChannelPlay(0, s, -3, 1, 0);
                    },
                    1, 1, 1},
        PropertyRow{"PlayLoopStartOutside",
                    [] {
                        // With 4 samples the loop may start at 0 to 3; 4 is the first index
                        // outside.
                        static int16_t s[4] = {};
                        return qorSoundChannelPlay(0, s, 4, 1, 4);
                    },
                    1, 1, 1},
        PropertyRow{"PlayLoopStartNegative",
                    [] {
                        // The other side of the range, just below the first sample.
                        static int16_t s[4] = {};
                        return qorSoundChannelPlay(0, s, 4, 1, -1);
                    },
                    1, 1, 1},
        PropertyRow{"RegisterNull", [] { return qorSoundChannelRegister(0, 0, nullptr, nullptr); }, 1, 1, 2},
        PropertyRow{"RegisterBadType",
                    [] {
                        // The types in use are 0 to 3, so 4 is the first one outside. The callback
                        // is not null, which keeps this apart from RegisterNull and its higher
                        // severity.
                        return qorSoundChannelRegister(
                            0, 4, [](void *, void *) { return 0; }, nullptr);
                    },
                    1, 1, 1},
        PropertyRow{"UnregisterBadType", [] { return qorSoundChannelUnregister(0, 7); }, 1, 1, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// Only the core is started here, so the sound calls must answer without a mixer to ask.
TEST(SoundDevice, StoppedModuleAnswersWithoutAMixer) {
    CoreTestEnvironment core;
    struct Row {
        int32_t property;
        int32_t result;
    };
    // Two properties answer 0 and two answer -1 when the module is not running, yet all four leave
    // error 5.
    for (const Row &r : {Row{3, 0}, Row{5, 0}, Row{0, -1}, Row{2, -1}}) {
        EXPECT_EQ(qorSoundGetInt(r.property), r.result) << r.property;
        // Reading clears the error, so each property has to raise it anew and none is left for the
        // checks after the loop.
        EXPECT_EQ(errorGetAndClear(kDeviceSound), 5) << r.property;
    }
    EXPECT_EQ(qorSoundChannelGetInt(0, QOR_SOUND_CHANNEL_INT_RATE), -1);
    EXPECT_EQ(qorSoundGetFreeChannel(), -1);
    EXPECT_EQ(qorSoundChannelStop(0), 1);
    // The three channel calls above report failure by their result alone and leave no error code.
    EXPECT_EQ(errorGetAndClear(kDeviceSound), 0);
}

struct FadeSettingRow {
    // Null means that the setting is absent, which is different from a setting with a bad value.
    const char *value;
    int32_t steps;
};

// Twenty units of the setting make one fade step, rounded down: 19 gives 0, 300 gives 15 and 1000
// gives 50. A negative value gives 0, and 2600, which would be 130 steps, is held at 125.
class FadingDuration : public ::testing::TestWithParam<FadeSettingRow> {};

TEST_P(FadingDuration, GivesSteps) {
    // The step count is not part of a mixer. It is put back before the environment starts, so that
    // the row without a setting cannot pick up the count of an earlier row.
    soundSetFadeSteps(kSoundDefaultFadeSteps);
    Env env(GetParam().value == nullptr ? Env::Settings{} : Env::Settings{{"SoundFadingDuration", GetParam().value}});
    EXPECT_EQ(soundFadeSteps(), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(Settings, FadingDuration,
                         ::testing::Values(FadeSettingRow{nullptr, 15}, FadeSettingRow{"19", 0},
                                           FadeSettingRow{"2600", 125}, FadeSettingRow{"300", 15},
                                           FadeSettingRow{"-40", 0}, FadeSettingRow{"1000", 50}));

TEST(SoundDevice, SettingsShapeTheMixer) {
    // The settings are handed to the constructor because the mixer and the output take their form
    // when the module starts.
    Env env(Env::Settings{{"SoundStereo", "1"}, {"SoundVolDefault", "300"}, {"SoundSampleRate", "22050"}});
    EXPECT_EQ(qorSoundGetInt(QOR_SOUND_INT_STEREO), 1);
    EXPECT_EQ(qorSoundGetInt(QOR_SOUND_INT_VOLUME), 256);
    // The default volume setting is reported as it was written, although the master volume made
    // from it is clamped to 256.
    EXPECT_EQ(qorSoundGetInt(QOR_SOUND_INT_DEFAULT_VOLUME), 300);
    // The mixer's steps and the output's stream come from one reading of the rate.
    EXPECT_EQ(qorSoundGetInt(QOR_SOUND_INT_OUTPUT_RATE), 22050);
    EXPECT_EQ(soundGetOutputRate(), 22050);
    // The reciprocal is truncated before it is multiplied: 0x100000 / 22050 is 47, 47 * 11025 is
    // 518175, and shifted right by 8 that gives 2024 rather than an exact half step of 2048. The
    // expected value has to use the same order of operations.
    EXPECT_EQ(soundStepFromRate(env.mixer(), 11025), (0x100000 / 22050 * 11025) >> 8);
}

TEST(SoundDevice, StepFromRate) {
    Env env;
    // 0x100000 / 44100 is 23.77, kept as the integer 23.
    EXPECT_EQ(env.mixer()->rateReciprocal.load(), 23);
    // 23 * 11000 is 253000, and shifted right by 8 that is 988. The resampling tests build on this
    // step.
    EXPECT_EQ(soundStepFromRate(env.mixer(), 11000), 988);
    // The output's own rate gives exactly 4096, one source sample per output sample. The formula
    // alone would give 23 * 44100 >> 8 = 3962 and play the sound slightly slow.
    EXPECT_EQ(soundStepFromRate(env.mixer(), 44100), 4096);
    EXPECT_EQ(soundStepFromRate(env.mixer(), 22050), (23 * 22050) >> 8);
}

// A new default rate is taken over by channels that are idle, while a playing channel keeps the
// rate it started with.
TEST(SoundDevice, DefaultRateReachesIdleChannelsOnly) {
    Env env;
    static int16_t samples[64] = {};
    // A repeat count of 0 plays without end, so channel 5 cannot run out and become idle during
    // the test.
    ASSERT_EQ(qorSoundChannelPlay(5, samples, 64, 0, 0), 0);
    // Runs the queued play, so the mixer itself has channel 5 playing when the default changes.
    env.executeQueued();
    ASSERT_EQ(qorSoundSetInt(QOR_SOUND_INT_DEFAULT_RATE, 22050), 0);
    EXPECT_EQ(qorSoundChannelGetInt(4, QOR_SOUND_CHANNEL_INT_RATE), 22050);
    EXPECT_EQ(qorSoundChannelGetInt(5, QOR_SOUND_CHANNEL_INT_RATE), 11000);
    // The rate stayed, so the ratio has to move: 11000 / 22050 in 16.16 is 32693, just under one
    // half.
    EXPECT_EQ(qorSoundChannelGetInt(5, QOR_SOUND_CHANNEL_INT_PITCH), static_cast<int32_t>((11000ull << 16) / 22050));
}

// ---- callback registration

int32_t cbA(void *, void *) { return 1; }
// The same body as cbA on purpose: the tests compare addresses to see which registration ended up
// in which field.
int32_t cbB(void *, void *) { return 1; }

// Type 1 is the mono generator and type 3 the stereo one. A stereo generator is kept only on a
// channel that already has a mono one.
TEST(SoundRegistration, StereoGeneratorNeedsAGenerator) {
    Env env;
    // The result says that the command was accepted. That nothing was stored shows only after the
    // command has run.
    EXPECT_EQ(qorSoundChannelRegister(0, 3, cbA, nullptr), 0);
    env.executeQueued();
    EXPECT_EQ(env.mixer()->stereoGenerator.load(), nullptr);
    EXPECT_EQ(env.mixer()->channels[0]->genStereoAudio, nullptr);

    EXPECT_EQ(qorSoundChannelRegister(0, 1, cbA, nullptr), 0);
    // Both registrations wait in the queue and run in order, so the mono generator is in place
    // when the stereo one is looked at.
    EXPECT_EQ(qorSoundChannelRegister(0, 3, cbB, &env), 0);
    env.executeQueued();
    EXPECT_EQ(env.mixer()->channels[0]->genAudio, cbA);
    EXPECT_EQ(env.mixer()->channels[0]->genStereoAudio, cbB);
    EXPECT_EQ(env.mixer()->channels[0]->genStereoAudioUser, &env);

    // While a stereo generator is remembered, unregistering the mono one does nothing.
    EXPECT_EQ(qorSoundChannelUnregister(0, 1), 0);
    env.executeQueued();
    EXPECT_EQ(env.mixer()->channels[0]->genAudio, cbA);
    // The mixer holds a generator pointer of its own beside the channel's, and the ignored
    // unregister must leave both alone.
    EXPECT_EQ(env.mixer()->generator.load(), cbA);
    // The stereo generator has to go first. In the opposite order the mono unregister would be
    // ignored again, as above.
    EXPECT_EQ(qorSoundChannelUnregister(0, 3), 0);
    EXPECT_EQ(qorSoundChannelUnregister(0, 1), 0);
    env.executeQueued();
    EXPECT_EQ(env.mixer()->channels[0]->genAudio, nullptr);
    EXPECT_EQ(env.mixer()->channels[0]->genStereoAudio, nullptr);
}

// Channel -1 addresses all channels at once and follows other rules than a single channel.
TEST(SoundRegistration, ChannelMinusOneKeepsStereoGenerators) {
    Env env;
    // Two channels, the first and one further on, show that the call reaches beyond channel 0.
    for (int32_t ch : {0, 7}) {
        EXPECT_EQ(qorSoundChannelRegister(ch, 0, cbA, nullptr), 0);
        EXPECT_EQ(qorSoundChannelRegister(ch, 1, cbA, nullptr), 0);
        EXPECT_EQ(qorSoundChannelRegister(ch, 2, cbA, nullptr), 0);
        EXPECT_EQ(qorSoundChannelRegister(ch, 3, cbB, nullptr), 0);
    }
    // Type 5 is no callback type, yet the call succeeds with channel -1 and removes types 0, 1 and
    // 2.
    EXPECT_EQ(qorSoundChannelUnregister(-1, 5), 0);
    env.executeQueued();
    for (int32_t ch : {0, 7}) {
        const SoundChannel *c = env.mixer()->channels[ch];
        EXPECT_EQ(c->endSample, nullptr);
        // The mono generator goes although a stereo one is registered; the same unregister on a
        // single channel would have been ignored.
        EXPECT_EQ(c->genAudio, nullptr);
        EXPECT_EQ(c->stopped, nullptr);
        EXPECT_EQ(c->genStereoAudio, cbB);
    }
}

TEST(SoundRegistration, UnregisterAllTypesStopsAtABadOne) {
    Env env;
    EXPECT_EQ(qorSoundChannelRegister(2, 0, cbA, nullptr), 0);
    EXPECT_EQ(qorSoundChannelRegister(2, 2, cbA, nullptr), 0);
    // Type -1 removes the callbacks of all types from one channel with a single call.
    EXPECT_EQ(qorSoundChannelUnregister(2, -1), 0);
    env.executeQueued();
    EXPECT_EQ(env.mixer()->channels[2]->endSample, nullptr);
    EXPECT_EQ(env.mixer()->channels[2]->stopped, nullptr);
    // The default user data is the channel record itself.
    EXPECT_EQ(env.mixer()->channels[3]->genAudioUser, env.mixer()->channels[3]);
    EXPECT_EQ(env.mixer()->channels[3]->endSampleUser, env.mixer()->channels[3]);
}

// ---- playing through the output

TEST(SoundPlay, FirstBufferSilentThenTheSamplesAtTheOutputRate) {
    Env env;
    static int16_t ramp[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The output runs at 44100 by default, so this rate gives a step of 4096 and the samples reach
    // the buffer unchanged.
    ASSERT_EQ(qorSoundChannelSetInt(0, QOR_SOUND_CHANNEL_INT_RATE, 44100), 0);
    ASSERT_EQ(qorSoundChannelPlay(0, ramp, 8, 1, 0), 0);
    // The channel counts as in use as soon as the play is accepted, before the mixer has run the
    // command. Otherwise the free channel search could hand it out a second time.
    EXPECT_EQ(qorSoundChannelGetInt(0, QOR_SOUND_CHANNEL_INT_IN_USE), 1);
    EXPECT_NE(qorSoundGetFreeChannel(), 0);
    ASSERT_EQ(xaudio2_host::pump(1), 1);
    const xaudio2_host::Capture cap = xaudio2_host::capture();
    // Starting the output submits a silent buffer. When the pump ends it, the mixer fills the
    // second, so sound is heard one buffer of 4096 samples late.
    ASSERT_EQ(cap.bufferStarts.size(), 2u);
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(cap.submitted[i], 0) << i;
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(cap.submitted[4096 + i], ramp[i]) << i;
    EXPECT_EQ(cap.submitted[4096 + 8], 0);
    // The mixer works a whole buffer ahead, so the eight samples were used up while the buffer was
    // filled and the channel is idle again.
    EXPECT_EQ(qorSoundChannelGetInt(0, QOR_SOUND_CHANNEL_INT_IN_USE), 0);
    EXPECT_EQ(qorSoundGetFreeChannel(), 0);
}

// With the default rate of 11000 the step is 988/4096 of a source sample. The ramp rises by 4096
// per source sample, so each output sample rises by 988; output 5 is already past the second
// source sample, at 4096 + 844 = 4940.
TEST(SoundPlay, DefaultRateResamplesWithStep988) {
    Env env;
    static int16_t ramp[4] = {0, 4096, 8192, 12288};
    ASSERT_EQ(qorSoundChannelPlay(0, ramp, 4, 1, 0), 0);
    ASSERT_EQ(xaudio2_host::pump(1), 1);
    const xaudio2_host::Capture cap = xaudio2_host::capture();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cap.submitted[4096 + static_cast<size_t>(i)], 988 * i) << i;
}

TEST(SoundPlay, PauseFadesAndResumeFadesIn) {
    Env env;
    // A constant level makes the captured values show the fade alone.
    static int16_t dc[2] = {15000, 15000};
    ASSERT_EQ(qorSoundChannelSetInt(0, QOR_SOUND_CHANNEL_INT_RATE, 44100), 0);
    ASSERT_EQ(qorSoundChannelPlay(0, dc, 2, 0, 0), 0);
    ASSERT_EQ(xaudio2_host::pump(1), 1);
    // The pause is queued, and the next pump runs it at the start of the buffer it fills.
    ASSERT_EQ(qorSoundChannelPause(0), 0);
    ASSERT_EQ(xaudio2_host::pump(1), 1);
    EXPECT_EQ(qorSoundChannelGetInt(0, QOR_SOUND_CHANNEL_INT_PAUSED), 1);
    ASSERT_EQ(qorSoundChannelResume(0), 0);
    ASSERT_EQ(xaudio2_host::pump(1), 1);
    const xaudio2_host::Capture cap = xaudio2_host::capture();
    // Buffer 0 is the silent one and buffer 1 has the full level, so the fade out begins with
    // buffer 2 and the fade in with buffer 3.
    const size_t paused = cap.bufferStarts[2];
    const size_t resumed = cap.bufferStarts[3];
    EXPECT_EQ(cap.submitted[4096], 15000);
    // Fifteen steps of 20 samples, and the first sample is already one step down: 15000 * 14 / 15
    // = 14000. After 14 * 20 = 280 samples the level is 0.
    EXPECT_EQ(cap.submitted[paused], 14000);
    EXPECT_EQ(cap.submitted[paused + 280], 0);
    // The fade in mirrors this: it starts at one step, 1000, and is back at full level after 280
    // samples.
    EXPECT_EQ(cap.submitted[resumed], 1000);
    EXPECT_EQ(cap.submitted[resumed + 280], 15000);
    EXPECT_EQ(qorSoundChannelGetInt(0, QOR_SOUND_CHANNEL_INT_PAUSED), 0);
}

TEST(SoundPlay, StereoSettingSpreadsMonoChannels) {
    Env env(Env::Settings{{"SoundStereo", "1"}});
    static int16_t s[3] = {100, -200, 300};
    ASSERT_EQ(qorSoundChannelSetInt(3, QOR_SOUND_CHANNEL_INT_RATE, 44100), 0);
    ASSERT_EQ(qorSoundChannelPlay(3, s, 3, 1, 0), 0);
    ASSERT_EQ(xaudio2_host::pump(1), 1);
    const xaudio2_host::Capture cap = xaudio2_host::capture();
    EXPECT_EQ(cap.sourceChannels, 2);
    // A buffer still takes 4096 values in stereo, so the second one starts at the same index. Each
    // mono sample appears twice, left and right.
    const std::vector<int16_t> got(cap.submitted.begin() + 4096, cap.submitted.begin() + 4096 + 8);
    EXPECT_EQ(got, (std::vector<int16_t>{100, 100, -200, -200, 300, 300, 0, 0}));
}

// ---- the output's life

TEST(SoundOutputLife, MasterVolumeZeroStopsAndLeavingZeroStarts) {
    Env env;
    static int16_t s[4] = {1, 2, 3, 4};
    ASSERT_EQ(qorSoundChannelPlay(0, s, 4, 0, 0), 0);
    EXPECT_EQ(xaudio2_host::counters().enginesAlive, 1);
    // Volume 0 tears the engine down instead of mixing silence.
    ASSERT_EQ(qorSoundSetInt(QOR_SOUND_INT_VOLUME, 0), 0);
    EXPECT_EQ(xaudio2_host::counters().enginesAlive, 0);
    // The endless sound is still playing, and the engine comes back without another play call.
    ASSERT_EQ(qorSoundSetInt(QOR_SOUND_INT_VOLUME, 128), 0);
    EXPECT_EQ(xaudio2_host::counters().enginesAlive, 1);
}

// Tells whether the output may live on in the background: with "0" the engine is gone while
// suspended, with "1" it stays.
struct SuspendRow {
    const char *allowBackground;
    int enginesWhileSuspended;
};

class SuspendResume : public ::testing::TestWithParam<SuspendRow> {};

TEST_P(SuspendResume, DropsAndRecreatesTheOutput) {
    Env env(Env::Settings{{"AudioAllowBackground", GetParam().allowBackground}});
    static int16_t s[4] = {1, 2, 3, 4};
    ASSERT_EQ(qorSoundChannelPlay(0, s, 4, 0, 0), 0);
    ASSERT_EQ(xaudio2_host::counters().enginesAlive, 1);
    soundOnSuspend();
    EXPECT_EQ(xaudio2_host::counters().enginesAlive, GetParam().enginesWhileSuspended);
    soundOnResume();
    // One engine in both rows: a dropped one is made again, and one that was kept is not joined by
    // a second.
    EXPECT_EQ(xaudio2_host::counters().enginesAlive, 1);
    ASSERT_EQ(xaudio2_host::pump(1), 1); // the channel kept its state and plays on
}

INSTANTIATE_TEST_SUITE_P(Background, SuspendResume, ::testing::Values(SuspendRow{"0", 0}, SuspendRow{"1", 1}));

TEST(SoundOutputLife, StopAfterMainDestroysTheOutput) {
    Env env;
    static int16_t s[4] = {1, 2, 3, 4};
    ASSERT_EQ(qorSoundChannelPlay(0, s, 4, 0, 0), 0);
    // The loader's stop after the main is the module's own while it runs.
    const DeviceModuleOps *sound = deviceModuleOps(kModuleSound);
    // The hook is optional in the table of operations, so it is checked before the call through
    // it.
    ASSERT_NE(sound->afterMain, nullptr);
    sound->afterMain();
    EXPECT_EQ(xaudio2_host::counters().enginesAlive, 0);
    // The voices are counted apart from the engine, since an engine that is gone does not show
    // that its voices were destroyed.
    EXPECT_EQ(xaudio2_host::counters().voicesAlive, 0);
}

// ---- the ring without an output

struct StopCount {
    // Atomic, because the callback can run on a mixing thread while the test thread reads the
    // count.
    std::atomic<int> stopped{0};
};
StopCount gStops;

// Ignores its user pointer and counts at file scope, so each test that uses it clears gStops
// first.
int32_t countStop(void *, void *) {
    ++gStops.stopped;
    return 0;
}

// With no output there is no voice thread to empty the ring. The posting thread has to run the
// commands itself and move the channels on by the time that has passed, or a sound would never
// end.
TEST(SoundRing, FullRingWithoutOutputCatchesUpAndFiresCallbacks) {
    Env env;
    gStops.stopped = 0;
    // Volume 0 before the first play keeps the output from being created at all.
    ASSERT_EQ(qorSoundSetInt(QOR_SOUND_INT_VOLUME, 0), 0); // no output runs
    static int16_t s[441] = {};
    ASSERT_EQ(qorSoundChannelSetInt(0, QOR_SOUND_CHANNEL_INT_RATE, 44100), 0);
    ASSERT_EQ(qorSoundChannelRegister(0, 2, countStop, nullptr), 0);
    ASSERT_EQ(qorSoundChannelPlay(0, s, 441, 1, 0), 0); // 10 ms of sound
    SoundTestClock::step() = 7;
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(qorSoundChannelSetInt(1, QOR_SOUND_CHANNEL_INT_VOLUME, i % 2 == 0 ? 100 : 200), 0) << i;
    // The 10 ms sound ended while commands were posted, and its stopped callback ran exactly once
    // although no engine existed.
    EXPECT_EQ(gStops.stopped.load(), 1);
    EXPECT_EQ(qorSoundChannelGetInt(0, QOR_SOUND_CHANNEL_INT_IN_USE), 0);
    EXPECT_EQ(xaudio2_host::counters().enginesAlive, 0);
    EXPECT_EQ(Env::error(), 0);
}

// Here an output does exist, so the ring belongs to its reader and the posting thread may not
// empty it. A command that finds no room fails with error 2, and the values already written for it
// are taken back.
TEST(SoundRing, FullRingThatNobodyReadsFailsWithErrorTwoAndRestores) {
    Env env;
    static int16_t s[4] = {1, 2, 3, 4};
    ASSERT_EQ(qorSoundChannelPlay(0, s, 4, 0, 0), 0); // the output runs but is never pumped
    SoundTestClock::step() = 50;
    int32_t result = 0;
    int i = 0;
    for (; i < 300 && result == 0; ++i)
        result = qorSoundChannelSetInt(1, QOR_SOUND_CHANNEL_INT_VOLUME, i % 2 == 0 ? 100 : 200);
    // The loop has already moved i past the failed call. If i is now odd, the failed call had an
    // even index and asked for 100, so the last accepted volume is 200.
    ASSERT_EQ(result, 1);
    EXPECT_EQ(Env::error(), 2);
    // The failed volume is not reported as set.
    EXPECT_EQ(qorSoundChannelGetInt(1, QOR_SOUND_CHANNEL_INT_VOLUME), i % 2 == 1 ? 200 : 100);
    // A dropped play leaves the channel free.
    EXPECT_EQ(qorSoundChannelPlay(6, s, 4, 0, 0), 1);
    EXPECT_EQ(Env::error(), 2);
    // A play marks its channel as in use before the command is run, so a failed play must take
    // that mark back or the channel would be lost.
    EXPECT_EQ(qorSoundChannelGetInt(6, QOR_SOUND_CHANNEL_INT_IN_USE), 0);
    EXPECT_EQ(qorSoundChannelSetInt(6, QOR_SOUND_CHANNEL_INT_RATE, 8000), 1);
    // The refused rate must not be reported either; the channel still shows the default of 11000.
    EXPECT_EQ(qorSoundChannelGetInt(6, QOR_SOUND_CHANNEL_INT_RATE), 11000);
    qorSoundStopAllChannels();
    EXPECT_EQ(Env::error(), 2);
    // Once the reader drains, commands go in again.
    xaudio2_host::pump(1);
    // One pump runs the waiting commands and makes room, so the failure was not lasting.
    EXPECT_EQ(qorSoundChannelStop(0), 0);
}

struct CreationFailureRow {
    const char *name;
    xaudio2_host::Call call;
};

// Creation goes from the engine to the mastering voice to the source voice. The later the failing
// step, the more has to be released again.
class OutputCreationFailure : public ::testing::TestWithParam<CreationFailureRow> {};

TEST_P(OutputCreationFailure, LeavesNoOutputAndCatchUpKeepsChannelsMoving) {
    Env env;
    gStops.stopped = 0;
    // Set before the play, because the first play is what creates the output. It fails one call,
    // so the second play below can succeed.
    xaudio2_host::failNext(GetParam().call, E_FAIL);
    static int16_t s[441] = {};
    ASSERT_EQ(qorSoundChannelSetInt(0, QOR_SOUND_CHANNEL_INT_RATE, 44100), 0);
    ASSERT_EQ(qorSoundChannelRegister(0, 2, countStop, nullptr), 0);
    // The play succeeds even though the output could not be made: the command is queued and the
    // channel will run without it.
    ASSERT_EQ(qorSoundChannelPlay(0, s, 441, 1, 0), 0);
    EXPECT_FALSE(soundOutputExists());
    EXPECT_EQ(xaudio2_host::counters().enginesAlive, 0);
    EXPECT_EQ(xaudio2_host::counters().voicesAlive, 0);
    SoundTestClock::step() = 7;
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(qorSoundChannelSetInt(1, QOR_SOUND_CHANNEL_INT_VOLUME, i % 2 == 0 ? 100 : 200), 0) << i;
    // The sound still ends on time through the same catching up as in a device at volume 0.
    EXPECT_EQ(gStops.stopped.load(), 1);
    // The next play tries again.
    ASSERT_EQ(qorSoundChannelPlay(0, s, 441, 1, 0), 0);
    EXPECT_TRUE(soundOutputExists());
}

INSTANTIATE_TEST_SUITE_P(Steps, OutputCreationFailure,
                         ::testing::Values(CreationFailureRow{"Engine", xaudio2_host::Call::Create},
                                           CreationFailureRow{"Mastering", xaudio2_host::Call::Mastering},
                                           CreationFailureRow{"Source", xaudio2_host::Call::Source}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- callbacks on the mixing thread

int32_t muteFromCallback(void *, void *) {
    // Runs inside a mixing pass on the voice's callback, where XAudio2 does not allow the voice or
    // the engine to be destroyed.
    qorSoundSetInt(QOR_SOUND_INT_VOLUME, 0);
    return 0;
}

TEST(SoundCallbacks, MasterZeroFromACallbackDefersTheStop) {
    Env env;
    static int16_t s[4] = {1, 2, 3, 4};
    ASSERT_EQ(qorSoundChannelSetInt(0, QOR_SOUND_CHANNEL_INT_RATE, 44100), 0);
    ASSERT_EQ(qorSoundChannelRegister(0, 2, muteFromCallback, nullptr), 0);
    ASSERT_EQ(qorSoundChannelPlay(0, s, 4, 1, 0), 0);
    // Four samples at the output rate end inside this buffer, so the stopped callback sets the
    // volume to 0 during the pump.
    ASSERT_EQ(xaudio2_host::pump(1), 1);
    // The pump must come back with the output still standing.
    EXPECT_EQ(xaudio2_host::counters().destroyFromCallback, 0);
    EXPECT_EQ(qorSoundGetInt(QOR_SOUND_INT_VOLUME), 0); // the next application-thread entry stops the output
    EXPECT_EQ(xaudio2_host::counters().enginesAlive, 0);
}

} // namespace
