// The audio device through its entries, with the Media Engine stand-in and the audio sink on manual clocks: sniffing
// and the container fall-back, decoded sound in the sink at the track's volume, the engine's events (can-play after
// a seek, an undecodable track, the end of the repeats), the codec table, the exclusion of video, and the track
// across the application's pause.
#include "win8/media/audio_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/device/device_pause.h"
#include "platform/mf/mfmediaengine.h"
#include "support/box_builder.h"
#include <fstream>

#include "support/media_fixture.h"
#include "support/tone_measure.h"

namespace {

using media_test::MediaFixture;
using media_test::StoppedCounter;

class AudioDeviceTest : public MediaFixture {};

class AudioWithSettings : public MediaFixture {
    Settings settings() const override {
        return {{"AudioVolScale", "50"}, {"WinMobAudioSupportMP4", "0"}, {"WinMobAudioSupportQCP", "0x101"}};
    }
};

class AudioHeldLoads : public MediaFixture {
protected:
    void SetUp() override {
        MediaFixture::SetUp();
        mf_host::configure({mf_host::Clock::Manual, true});
    }
};

int callsNamed(const std::string &name) {
    const auto calls = mf_host::calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

std::vector<int16_t> wavSamples(const std::vector<uint8_t> &wav) {
    // The fixtures are plain 44-byte-header WAV files.
    std::vector<int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return samples;
}

TEST_F(AudioDeviceTest, AStereoRampAtVolume128ReachesTheSinkHalvedSampleForSample) {
    StoppedCounter stopped;
    stopped.listen();
    ASSERT_EQ(qorAudioSetInt(QOR_AUDIO_INT_VOLUME, 128), 0);
    const std::string path = packageFixture("ramp48k.wav");
    ASSERT_EQ(qorAudioPlay(path.c_str(), 1), 0);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_STATUS), kAudioPlaying);
    mf_host::waitIdle(); // loaded; the can-play started the engine
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_DURATION), 1000);
    mf_host::advance(1100);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_STATUS), kAudioStopped);
    EXPECT_EQ(stopped.audio, 0); // from the engine's thread it is queued
    pump();
    EXPECT_EQ(stopped.audio, 1);
    EXPECT_EQ(stopped.audioPayload, 0);
    audio_sink::finish();
    const std::vector<int16_t> ramp = wavSamples(fixture("ramp48k.wav"));
    const std::vector<int16_t> heard = audio_sink::captured();
    ASSERT_GE(heard.size(), ramp.size());
    int wrong = 0;
    for (size_t i = 0; i < ramp.size(); ++i)
        wrong += heard[i] != ramp[i] / 2;
    EXPECT_EQ(wrong, 0);
}

TEST_F(AudioDeviceTest, TheLameMp3KeepsItsLengthAndItsTone) {
    const std::string path = packageFixture("tone440.mp3");
    ASSERT_EQ(qorAudioPlay(path.c_str(), 1), 0);
    mf_host::waitIdle();
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_DURATION), 1000); // one second of WAV went in, one second comes out
    mf_host::advance(1200);
    audio_sink::finish();
    const std::vector<int16_t> heard = audio_sink::captured();
    std::vector<int16_t> left;
    for (size_t i = 0; i < heard.size(); i += 2)
        left.push_back(heard[i]);
    size_t first = 0, last = left.size();
    while (first < last && std::abs(left[first]) < 2000)
        ++first;
    while (last > first && std::abs(left[last - 1]) < 2000)
        --last;
    EXPECT_NEAR(static_cast<double>(last - first), 48000.0, 480.0);
    int crossings = 0;
    size_t firstCrossing = 0, lastCrossing = 0;
    for (size_t i = first + 1; i < last; ++i)
        if (left[i - 1] < 0 && left[i] >= 0) {
            if (crossings++ == 0)
                firstCrossing = i;
            lastCrossing = i;
        }
    ASSERT_GT(crossings, 100);
    EXPECT_NEAR((crossings - 1) * 48000.0 / static_cast<double>(lastCrossing - firstCrossing), 440.0, 3.0);
}

TEST_F(AudioDeviceTest, AnM4aFromMemoryIsAacAndPlaysItsToneForItsLength) {
    const std::vector<uint8_t> data = fixture("tone1k.m4a");
    ASSERT_EQ(qorAudioPlayFromBuffer(data.data(), static_cast<int32_t>(data.size()), 1), 0);
    EXPECT_EQ(qorAudioGetError(), 4); // the tmp:// attempt's file error stays, as the platform leaves it
    std::ifstream written(localPath("qoraudio.aac"), std::ios::binary);
    EXPECT_TRUE(written.good());
    mf_host::waitIdle();
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_DURATION), 2000);
    mf_host::advance(2100);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_STATUS), kAudioStopped);
    audio_sink::finish();
    const std::vector<int16_t> heard = audio_sink::captured();
    const testsupport::ToneSpan tone = testsupport::toneIn(testsupport::channelOf(heard, 2, 0), 48000);
    EXPECT_NEAR(tone.hz, 1000.0, 10.0);
    EXPECT_NEAR(tone.seconds, 2.0, 1024.0 / 48000);
    EXPECT_NEAR(tone.amplitude, 16384, 500);
    EXPECT_EQ(testsupport::channelOf(heard, 2, 0), testsupport::channelOf(heard, 2, 1));
    // A movie box naming AAC over no sample data is recognised, handed over, and ends with nothing to play.
    std::vector<uint8_t> empty = testsupport::movie({"isom"}, {"mp4a"}, 1000, 1500);
    ASSERT_EQ(qorAudioPlayFromBuffer(empty.data(), static_cast<int32_t>(empty.size()), 1), 0);
    mf_host::advance(100);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_STATUS), kAudioStopped);
    // AMR in 3GPP is recognised and refused.
    empty = testsupport::movie({"3gp4"}, {"samr"});
    EXPECT_EQ(qorAudioPlayFromBuffer(empty.data(), static_cast<int32_t>(empty.size()), 1), 1);
    EXPECT_EQ(qorAudioGetError(), kMediaErrorFormat);
}

TEST_F(AudioDeviceTest, ASeekWhilePausedStaysPaused) {
    ASSERT_EQ(qorAudioPlay(packageFixture("ramp48k.wav").c_str(), 1), 0);
    mf_host::waitIdle();
    mf_host::advance(100);
    ASSERT_EQ(qorAudioPause(), 0);
    mf_host::waitIdle();
    const int plays = callsNamed("Play");
    ASSERT_EQ(qorAudioSetInt(QOR_AUDIO_INT_POSITION, 500), 0);
    mf_host::waitIdle(); // seeking, seeked, can-play
    EXPECT_EQ(callsNamed("Play"), plays);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_STATUS), kAudioPaused);
    mf_host::advance(300);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_POSITION), 500);
    ASSERT_EQ(qorAudioResume(), 0);
    mf_host::advance(250);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_POSITION), 750);
}

TEST_F(AudioHeldLoads, ATrackThatCannotBeDecodedEndsAndCallsBack) {
    StoppedCounter stopped;
    stopped.listen();
    std::vector<uint8_t> fake = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    fake.resize(200, 0x33);
    packageFile("broken.wav", fake);
    ASSERT_EQ(qorAudioPlay("rom://broken.wav", 1), 0);
    EXPECT_EQ(qorAudioIsPlaying(), 1);
    mf_host::completeLoads();
    EXPECT_EQ(qorAudioIsPlaying(), 0);
    pump();
    EXPECT_EQ(stopped.audio, 1);
}

TEST_F(AudioHeldLoads, PositionAndDurationReadZeroBeforeTheMetadata) {
    ASSERT_EQ(qorAudioPlay(packageFixture("ramp48k.wav").c_str(), 1), 0);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_DURATION), 0);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_POSITION), 0);
    mf_host::completeLoads();
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_DURATION), 1000);
}

TEST_F(AudioDeviceTest, RepeatsEndTheTrackThreeTimesBeforeTheCallback) {
    StoppedCounter stopped;
    stopped.listen();
    ASSERT_EQ(qorAudioPlay(packageFixture("tone1k_short.wav").c_str(), 3), 0);
    mf_host::waitIdle();
    for (int i = 0; i < 2; ++i) {
        mf_host::advance(400);
        pump();
        EXPECT_EQ(stopped.audio, 0) << i;
        EXPECT_EQ(qorAudioIsPlaying(), 1);
    }
    mf_host::advance(400);
    pump();
    EXPECT_EQ(stopped.audio, 1);
    EXPECT_EQ(qorAudioIsPlaying(), 0);
    EXPECT_EQ(callsNamed("Play"), 3);
}

TEST_F(AudioDeviceTest, AudioAndVideoStopEachOther) {
    StoppedCounter stopped;
    stopped.listen();
    ASSERT_EQ(qorAudioPlay(packageFixture("ramp48k.wav").c_str(), 0), 0);
    mf_host::waitIdle();
    const std::vector<uint8_t> video = testsupport::movie({"isom"}, {"avc1"});
    ASSERT_EQ(qorVideoPlayFromBuffer(video.data(), static_cast<int32_t>(video.size()), 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_STATUS), kAudioStopped);
    EXPECT_EQ(stopped.audio, 1); // under the video play's mark
    EXPECT_EQ(qorVideoIsPlaying(), 1);
    ASSERT_EQ(qorAudioPlay(packageFixture("tone440.wav").c_str(), 1), 0);
    EXPECT_EQ(player->status.load(), 0);
    pump();
    EXPECT_EQ(stopped.video, 1);
}

TEST_F(AudioDeviceTest, EntriesRefuseWhatTheyCannotTake) {
    std::vector<uint8_t> bytes(31, 0);
    EXPECT_EQ(qorAudioPlayFromBuffer(bytes.data(), 31, 1), 1);
    EXPECT_EQ(qorAudioGetError(), kErrorBadParameter);
    bytes.resize(32, 0);
    EXPECT_EQ(qorAudioPlayFromBuffer(bytes.data(), 32, 1), 1);
    EXPECT_EQ(qorAudioGetError(), kMediaErrorFormat);
    EXPECT_EQ(qorAudioPlay("http://example.invalid/a.mp3", 1), 1);
    EXPECT_EQ(qorAudioGetError(), kErrorUnsupported);
    EXPECT_EQ(qorAudioPlay(nullptr, 1), 1);
    EXPECT_EQ(qorAudioGetError(), kErrorBadParameter);
    EXPECT_EQ(qorAudioPause(), 1);
    EXPECT_EQ(qorAudioGetError(), kMediaErrorState);
    EXPECT_EQ(qorAudioResume(), 1);
    EXPECT_EQ(qorAudioGetError(), kMediaErrorState);
    EXPECT_EQ(qorAudioSetInt(QOR_AUDIO_INT_POSITION, 100), 1);
    EXPECT_EQ(qorAudioGetError(), kMediaErrorState);
    EXPECT_EQ(qorAudioSetInt(QOR_AUDIO_INT_CHANNEL, 1), 1);
    EXPECT_EQ(qorAudioGetError(), kErrorBadParameter);
    EXPECT_EQ(qorAudioGetInt(11), -1);
    EXPECT_EQ(qorAudioGetError(), kErrorBadParameter);
    // The busy flag is free after every refusal: a good play goes through.
    EXPECT_EQ(qorAudioPlay(packageFixture("tone440.wav").c_str(), 1), 0);
}

TEST_F(AudioDeviceTest, AFailedEngineCreationFailsThePlayWithError6) {
    mf_host::failNext(mf_host::Call::CreateInstance, E_FAIL);
    EXPECT_EQ(qorAudioPlay(packageFixture("tone440.wav").c_str(), 1), 1);
    EXPECT_EQ(qorAudioGetError(), kErrorFailed);
    EXPECT_EQ(audioLivePlayers(), 0);
    EXPECT_EQ(mf_host::counters().live, 0);
    EXPECT_EQ(qorAudioPlay(packageFixture("tone440.wav").c_str(), 1), 0);
    EXPECT_EQ(audioLivePlayers(), 1);
}

TEST_F(AudioWithSettings, TheCodecTableAndTheVolumeScale) {
    EXPECT_EQ(qorAudioIsCodecSupported(9), 0); // WinMobAudioSupportMP4 0
    EXPECT_EQ(qorAudioIsCodecSupported(5), 1); // the low byte of 0x101
    EXPECT_EQ(qorAudioIsCodecSupported(2), 1);
    EXPECT_EQ(qorAudioIsCodecSupported(1), 0);
    EXPECT_EQ(qorAudioIsCodecSupported(0), 0);
    EXPECT_EQ(qorAudioGetError(), 0);
    EXPECT_EQ(qorAudioIsCodecSupported(10), 0);
    EXPECT_EQ(qorAudioGetError(), kErrorBadParameter);
    ASSERT_EQ(qorAudioPlay(packageFixture("tone440.wav").c_str(), 1), 0);
    ASSERT_EQ(qorAudioSetInt(QOR_AUDIO_INT_VOLUME, 300), 0);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_VOLUME), 256);
    EXPECT_EQ(callsNamed("SetVolume 0.5"), 1);
}

// The application's pause as its last pausing thread takes it: the modules hear of the suspension before the thread
// parks (deviceEnterPause) and of the resumption once it is released (deviceLeavePause).
void pauseAndResume() {
    deviceEnterPause();
    deviceLeavePause();
}

void raiseAndSettle(uint32_t event) {
    mf_host::raiseEvent(event, 0, 0);
    mf_host::waitIdle();
}

struct BackgroundRow {
    const char *name;
    const char *allowBackground;
    int restores; // SetVolume and Play calls the engine's first time update after the resume brings
};

class AudioAcrossAPause : public MediaFixture, public ::testing::WithParamInterface<BackgroundRow> {
    Settings settings() const override { return {{"AudioAllowBackground", GetParam().allowBackground}}; }
};

TEST_P(AudioAcrossAPause, APlayingTrackPlaysOnFromWhereItWas) {
    const int restores = GetParam().restores;
    StoppedCounter stopped;
    stopped.listen();
    ASSERT_EQ(qorAudioSetInt(QOR_AUDIO_INT_VOLUME, 128), 0);
    ASSERT_EQ(qorAudioPlay(packageFixture("ramp48k.wav").c_str(), 1), 0);
    mf_host::waitIdle();
    mf_host::advance(300);
    mf_host::clearCalls();
    deviceEnterPause();
    // The suspension only notes the track's state: the engine is not paused, and its time updates change nothing
    // while the application is suspended.
    raiseAndSettle(MF_MEDIA_ENGINE_EVENT_TIMEUPDATE);
    EXPECT_EQ(mf_host::calls(), std::vector<std::string>{});
    deviceLeavePause();
    EXPECT_EQ(mf_host::calls(), std::vector<std::string>{}); // the restore waits for the engine's next event
    mf_host::advance(250);
    EXPECT_EQ(callsNamed("SetVolume 0.5"), restores);
    EXPECT_EQ(callsNamed("Play"), restores);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_STATUS), kAudioPlaying);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_POSITION), 550);
    // The restore is made once; the track then runs to its end.
    mf_host::advance(250);
    EXPECT_EQ(callsNamed("SetVolume 0.5"), restores);
    EXPECT_EQ(callsNamed("Play"), restores);
    mf_host::advance(500);
    pump();
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_STATUS), kAudioStopped);
    EXPECT_EQ(stopped.audio, 1);
}

INSTANTIATE_TEST_SUITE_P(Settings, AudioAcrossAPause,
                         ::testing::Values(BackgroundRow{"SuspendedWithTheApp", "0", 1},
                                           BackgroundRow{"AllowedInTheBackground", "1", 0}),
                         [](const ::testing::TestParamInfo<BackgroundRow> &info) { return info.param.name; });

TEST_F(AudioDeviceTest, APausedTrackStaysPausedThroughThePause) {
    ASSERT_EQ(qorAudioSetInt(QOR_AUDIO_INT_VOLUME, 128), 0);
    ASSERT_EQ(qorAudioPlay(packageFixture("ramp48k.wav").c_str(), 1), 0);
    mf_host::waitIdle();
    mf_host::advance(300);
    ASSERT_EQ(qorAudioPause(), 0);
    mf_host::waitIdle();
    mf_host::clearCalls();
    pauseAndResume();
    // The engine's next events restore the volume once and leave the track paused.
    raiseAndSettle(MF_MEDIA_ENGINE_EVENT_TIMEUPDATE);
    raiseAndSettle(MF_MEDIA_ENGINE_EVENT_CANPLAY);
    EXPECT_EQ(callsNamed("Play"), 0);
    EXPECT_EQ(callsNamed("SetVolume 0.5"), 1);
    mf_host::advance(500);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_STATUS), kAudioPaused);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_POSITION), 300);
    ASSERT_EQ(qorAudioResume(), 0);
    mf_host::advance(250);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_POSITION), 550);
}

TEST_F(AudioDeviceTest, AStoppedChannelStaysStoppedThroughThePause) {
    StoppedCounter stopped;
    stopped.listen();
    // Before any play there is no engine, and the pause makes none.
    pauseAndResume();
    EXPECT_EQ(audioLivePlayers(), 0);
    EXPECT_EQ(mf_host::counters().enginesAlive, 0);
    EXPECT_EQ(mf_host::calls(), std::vector<std::string>{});
    // A track stopped before the pause is not started by the engine's next events.
    ASSERT_EQ(qorAudioPlay(packageFixture("ramp48k.wav").c_str(), 1), 0);
    mf_host::waitIdle();
    qorAudioStop();
    mf_host::waitIdle();
    mf_host::clearCalls();
    pauseAndResume();
    raiseAndSettle(MF_MEDIA_ENGINE_EVENT_TIMEUPDATE); // the event a pending restore acts on
    EXPECT_EQ(callsNamed("Play"), 0);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_STATUS), kAudioStopped);
    pump();
    EXPECT_EQ(stopped.audio, 1); // the stop's own
}

// However the last track stood at the pause, the first track the application plays after it starts.
struct StateAtThePause {
    const char *name;
    int32_t status;
};

class AudioPlayAfterAPause : public MediaFixture, public ::testing::WithParamInterface<StateAtThePause> {};

TEST_P(AudioPlayAfterAPause, TheNextTrackPlays) {
    ASSERT_EQ(qorAudioPlay(packageFixture("ramp48k.wav").c_str(), 1), 0);
    mf_host::waitIdle();
    mf_host::advance(100);
    if (GetParam().status == kAudioPaused) {
        ASSERT_EQ(qorAudioPause(), 0);
    } else if (GetParam().status == kAudioStopped) {
        qorAudioStop();
    }
    mf_host::waitIdle();
    pauseAndResume();
    mf_host::clearCalls();
    ASSERT_EQ(qorAudioPlay(packageFixture("tone440.wav").c_str(), 1), 0);
    mf_host::waitIdle();
    EXPECT_EQ(callsNamed("Play"), 1);
    mf_host::advance(300);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_STATUS), kAudioPlaying);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_POSITION), 300);
}

INSTANTIATE_TEST_SUITE_P(States, AudioPlayAfterAPause,
                         ::testing::Values(StateAtThePause{"Playing", kAudioPlaying},
                                           StateAtThePause{"Paused", kAudioPaused},
                                           StateAtThePause{"Stopped", kAudioStopped}),
                         [](const ::testing::TestParamInfo<StateAtThePause> &info) { return info.param.name; });

TEST_F(AudioHeldLoads, ATrackStillLoadingAtThePauseStartsWhenItCanPlay) {
    ASSERT_EQ(qorAudioPlay(packageFixture("ramp48k.wav").c_str(), 1), 0);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_STATUS), kAudioPlaying);
    mf_host::clearCalls();
    pauseAndResume();
    mf_host::completeLoads(); // the can-play comes with the resume pending
    EXPECT_EQ(callsNamed("Play"), 1);
    mf_host::advance(250);
    EXPECT_EQ(qorAudioGetInt(QOR_AUDIO_INT_POSITION), 250);
}

} // namespace
