// Compressed tracks the real way: a test application plays AAC in ADTS frames, an M4A and the sound of an MP4 and a
// 3GPP movie through the audio device under qor-run --audio, from their files and from memory, and the WAV holds
// the encoder's 1 kHz tone at its pitch, level and length. A pause and a seek part-way leave a gap in the sound where
// the pause was and play on from the seek's place, as the positions the device reported say.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_package.h"
#include "support/process.h"
#include "support/tone_measure.h"
#include "support/wav_read.h"

namespace {

namespace fs = std::filesystem;

// One AAC frame at 48 kHz: how far a track's sounding length may lie from its own.
constexpr double kAacFrameSeconds = 1024.0 / 48000;
// The encoder's tone: 1 kHz at half of full scale, for two seconds.
constexpr double kToneHz = 1000, kToneAmplitude = 16384, kToneSeconds = 2.0;

struct TrackRun {
    testsupport::ProcessResult process;
    std::map<std::string, int> report; // the application's ram://track.txt
    testsupport::WavSamples wav;
};

TrackRun playTrack(const testsupport::TempDir &dir, const std::string &file, bool fromBuffer, bool seek,
                   const std::vector<std::string> &env = {}) {
    const fs::path pkg = dir.sub("package");
    testsupport::copyHelloBaseAndApp(pkg, "track.qbx");
    fs::copy_file(fs::path(QOR_MEDIA_FIXTURES_DIR) / file, pkg / file);
    std::ofstream(pkg / "app.ubr") << "[QOR]\nGameExecutable=track.qbx\n[TRACK]\nFile=" << file
                                   << "\nFromBuffer=" << (fromBuffer ? 1 : 0) << "\nSeek=" << (seek ? 1 : 0) << "\n";
    TrackRun run;
    const std::string local = dir.sub("local"), wavPath = dir.path() + "/sound.wav";
    run.process = testsupport::runQorRun(
        {"--package", pkg.string(), "--local", local, "--timeout", "60", "--panel", "64x48", "--audio", wavPath}, {},
        env);
    std::ifstream in(local + "/track.txt");
    for (std::string key; in >> key;)
        in >> run.report[key];
    testsupport::readWav16(wavPath, &run.wav);
    return run;
}

struct TrackRow {
    const char *file;
    bool fromBuffer;
    int durationMs = 2000;
};
// ADTS frames carry no note of the encoder's first frame of delay or of its padding at the end, which then count as
// part of the track: the encoder's 95 frames.
constexpr int kAdtsMs = 95 * 1024 / 48;

class AudioTracks : public ::testing::TestWithParam<TrackRow> {};

TEST_P(AudioTracks, TheWavHoldsTheToneAtItsPitchLevelAndLength) {
    testsupport::TempDir dir;
    const TrackRun run = playTrack(dir, GetParam().file, GetParam().fromBuffer, false);
    ASSERT_EQ(run.process.status, 0) << run.process.output;
    ASSERT_EQ(run.report.at("play"), 0) << run.process.output;
    EXPECT_NEAR(run.report.at("duration"), GetParam().durationMs, 1);
    EXPECT_EQ(run.report.at("stopped"), 1);
    ASSERT_EQ(run.wav.rate, 48000u);
    ASSERT_EQ(run.wav.channels, 2);
    const auto left = testsupport::channelOf(run.wav.samples, 2, 0);
    EXPECT_EQ(left, testsupport::channelOf(run.wav.samples, 2, 1));
    const testsupport::ToneSpan tone = testsupport::toneIn(left, run.wav.rate);
    EXPECT_NEAR(tone.hz, kToneHz, kToneHz / 100);
    EXPECT_NEAR(tone.amplitude, kToneAmplitude, kToneAmplitude * 0.03);
    EXPECT_NEAR(tone.seconds, kToneSeconds, kAacFrameSeconds);
    const auto stretches = testsupport::toneStretches(left, run.wav.rate);
    EXPECT_EQ(stretches.size(), 1u) << "the tone broke off";
}

TEST_P(AudioTracks, APauseHoldsThePlaceAndASeekPlaysOnFromItsOwn) {
    testsupport::TempDir dir;
    const TrackRun run = playTrack(dir, GetParam().file, GetParam().fromBuffer, true);
    ASSERT_EQ(run.process.status, 0) << run.process.output;
    ASSERT_EQ(run.report.at("play"), 0) << run.process.output;
    const int paused = run.report.at("paused");
    EXPECT_GE(paused, 600);
    EXPECT_EQ(run.report.at("held"), paused); // 400 ms paused did not move it
    EXPECT_NEAR(run.report.at("seeked"), 1500, 1);
    EXPECT_EQ(run.report.at("stopped"), 1);
    // Two stretches of tone with the pause between: the first as long as the position at the pause, the second from
    // the seek's place to the end.
    const auto stretches = testsupport::toneStretches(testsupport::channelOf(run.wav.samples, 2, 0), run.wav.rate);
    ASSERT_EQ(stretches.size(), 2u) << run.process.output;
    EXPECT_NEAR(stretches[0].seconds, paused / 1000.0, 0.025);
    EXPECT_NEAR(stretches[1].seconds, GetParam().durationMs / 1000.0 - 1.5, 0.025);
    EXPECT_GE(stretches[1].start - (stretches[0].start + stretches[0].seconds), 0.38);
}

INSTANTIATE_TEST_SUITE_P(Files, AudioTracks,
                         ::testing::Values(TrackRow{"tone1k.aac", false, kAdtsMs},
                                           TrackRow{"tone1k.aac", true, kAdtsMs}, TrackRow{"tone1k.m4a", false},
                                           TrackRow{"tone1k.m4a", true}, TrackRow{"clip.mp4", false},
                                           TrackRow{"clip.mp4", true}, TrackRow{"clip.3gp", false},
                                           TrackRow{"clip.3gp", true}),
                         [](const ::testing::TestParamInfo<TrackRow> &info) {
                             std::string name = info.param.file;
                             for (char &c : name)
                                 if (c == '.')
                                     c = '_';
                             return name + (info.param.fromBuffer ? "_FromMemory" : "_FromItsFile");
                         });

} // namespace

// The decoding library (and FFmpeg under it) is loaded by the first decoder a process opens: a run that plays
// nothing never loads it, a run that plays a track does. The dynamic loader names every library it loads, at the
// start and later ones alike.
TEST(DecodingLibrary, IsLoadedOnlyByAProcessThatPlaysMedia) {
    const std::vector<std::string> env = {"LD_DEBUG=files"};
    testsupport::AppPackage probe("probe", "");
    const testsupport::ProcessResult quiet =
        testsupport::runQorRun({"--package", probe.package(), "--local", probe.local(), "--timeout", "60"}, {}, env);
    ASSERT_EQ(quiet.status, 0) << quiet.output;
    ASSERT_NE(quiet.output.find("libqor_native"), std::string::npos) << "the loader named no library";
    EXPECT_EQ(quiet.output.find("libavcodec"), std::string::npos);
    EXPECT_EQ(quiet.output.find("libqorav"), std::string::npos);
    // Nor does it load the WAV reader of the capture stand-in.
    EXPECT_EQ(quiet.output.find("libsndfile"), std::string::npos);

    testsupport::TempDir dir;
    const TrackRun played = playTrack(dir, "tone1k.m4a", false, false, env);
    ASSERT_EQ(played.process.status, 0) << played.process.output;
    EXPECT_EQ(played.report.at("play"), 0);
    EXPECT_NE(played.process.output.find("libqorav"), std::string::npos);
    EXPECT_NE(played.process.output.find("libavcodec"), std::string::npos);
    EXPECT_GT(played.wav.samples.size(), 0u);
}
