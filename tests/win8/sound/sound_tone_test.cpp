// The whole path in one process: a tone played on a channel, mixed on the voice thread in real time, mastered
// by the engine, written to a WAV file by the audio sink, read back and measured at the file's own rate.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/audio_sink/audio_sink.h"
#include "platform/xaudio2/host.h"
#include "support/sound_fixture.h"
#include "win8/sound/sound_device.h"

namespace {

TEST(SoundTone, RealTimeOutputWritesTheToneAtTheMasteringRate) {
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("sound_tone_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".wav"))
            .string();
    std::vector<int16_t> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lrint(16000 * std::sin(2 * M_PI * 440 * i / 44100.0)));
    {
        SoundDeviceEnvironment env;
        xaudio2_host::Config config;
        config.pacing = xaudio2_host::Pacing::RealTime;
        config.sink = xaudio2_host::Sink::AudioSink;
        xaudio2_host::configure(config);
        audio_sink::Config sink;
        sink.output = audio_sink::Output::WavFile;
        sink.wavPath = path;
        audio_sink::configure(sink);
        ASSERT_EQ(qorSoundChannelSetInt(0, QOR_SOUND_CHANNEL_INT_RATE, 44100), 0);
        ASSERT_EQ(qorSoundChannelPlay(0, tone.data(), static_cast<int32_t>(tone.size()), 1, 0), 0);
        for (int i = 0; i < 500 && qorSoundChannelGetInt(0, QOR_SOUND_CHANNEL_INT_IN_USE) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(qorSoundChannelGetInt(0, QOR_SOUND_CHANNEL_INT_IN_USE), 0)
            << xaudio2_host::counters().callbacks << " callbacks, " << xaudio2_host::counters().enginesAlive
            << " engines";
    }
    audio_sink::finish();
    audio_sink::reset();
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(b.size(), 44u);
    uint16_t channels = 0;
    uint32_t rate = 0;
    std::memcpy(&channels, b.data() + 22, 2);
    std::memcpy(&rate, b.data() + 24, 4);
    // The mastering voice runs at the default channel rate; the audio sink writes its file at its own rate.
    EXPECT_EQ(rate, audio_sink::kRate);
    ASSERT_GT(channels, 0);
    std::vector<int16_t> left;
    for (size_t at = 44; at + 2 * channels <= b.size(); at += 2u * channels) {
        int16_t s;
        std::memcpy(&s, b.data() + at, 2);
        left.push_back(s);
    }
    int crossings = 0;
    size_t firstCrossing = 0;
    size_t lastCrossing = 0;
    int peak = 0;
    for (size_t i = 1; i < left.size(); ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(left[i])));
        if (left[i - 1] < 0 && left[i] >= 0) {
            if (crossings == 0)
                firstCrossing = i;
            lastCrossing = i;
            ++crossings;
        }
    }
    ASSERT_GT(crossings, 100);
    const double hz = (crossings - 1) * static_cast<double>(rate) / static_cast<double>(lastCrossing - firstCrossing);
    EXPECT_NEAR(hz, 440.0, 3.0);
    EXPECT_NEAR(peak, 16000, 800);
    std::filesystem::remove(path);
}

} // namespace
