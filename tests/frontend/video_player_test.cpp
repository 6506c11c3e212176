// The reference front end's video player on its own, with FFmpeg's fixtures: a playback lasts as long as its
// movie's pictures and sound, times its repeats (0: until stopped); its end is reported from the player's own thread,
// also when the file breaks part-way (with a line in the log and the front end's report); pause holds the position;
// its sound reaches the audio sink at the play's volume; its pictures are laid over the panel's last frame, one frame
// each, and leave it as it was at the end; every call goes to the log file; and the qor-run options that set the
// player up.
#include "frontend/video_player.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/run_options.h"
#include "platform/audio_sink/audio_sink.h"
#include "platform/d3d11/host.h"
#include "support/process.h"
#include "support/thread_harness.h"
#include "support/tone_measure.h"

namespace {

using frontend::VideoPlayer;
using namespace std::chrono_literals;

constexpr auto kLong = std::chrono::milliseconds(3600 * 1000); // a length no playback here reaches
constexpr int kWaitMs = 30000;                                 // a bound that only a hang reaches

std::string fixture(const std::string &name) { return std::string(QOR_MEDIA_FIXTURES_DIR) + "/" + name; }

// Where the player reports the end of a playback: the threads it reported from.
class RecordingNative final : public rt::RuntimeClass<RecordingNative, __IqorVideoNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.RecordingVideoNative"; }
    HRESULT VideoStopped() override {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
        return S_OK;
    }
    HRESULT Sleep(std::int32_t) override { return S_OK; }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::vector<std::thread::id> threads_;
};

class FrontEndVideoPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        audio_sink::reset();
        audio_sink::configure({audio_sink::Clock::RealTime, audio_sink::Output::Capture, {}});
        d3d11host::reset();
    }
    void TearDown() override {
        if (player_)
            player_->shutdown();
        audio_sink::reset();
        d3d11host::reset();
    }

    VideoPlayer &start(std::chrono::milliseconds fallback, const std::string &log = {}) {
        player_ = rt::ComPtr<VideoPlayer>::attach(new VideoPlayer(fallback, log));
        native_ = rt::ComPtr<RecordingNative>::attach(new RecordingNative());
        player_->attach(rt::ComPtr<__IqorVideoNativeInterfacePublicNonVirtuals>(native_.get()));
        player_->setReport([this](const std::string &line) {
            std::lock_guard lock(reportMutex_);
            reports_.push_back(line);
        });
        return *player_.get();
    }

    bool play(const std::string &path, int32_t repeat, int32_t volume = 256, int32_t x = 0, int32_t y = 0,
              int32_t width = 0, int32_t height = 0) {
        std::u16string wide(path.begin(), path.end());
        bool accepted = false;
        EXPECT_EQ(player_->Play(rt::HString(wide).get(), repeat, x, y, width, height, volume, &accepted), S_OK);
        return accepted;
    }
    int32_t status() {
        int32_t v = -1;
        EXPECT_EQ(player_->GetStatus(&v), S_OK);
        return v;
    }
    int32_t position() {
        int32_t v = -1;
        EXPECT_EQ(player_->GetPosition(&v), S_OK);
        return v;
    }
    bool ended() {
        return waitUntil([&] { return !native_->threads().empty(); }, kWaitMs);
    }

    // Whether the playback is still going once the player's own clock has passed `ms`: it is paused there (its
    // position then holds) and resumed. False when the playback ended first.
    bool playsPast(int32_t ms) {
        const bool reached = waitUntil([&] { return position() >= ms || status() == 0; }, kWaitMs);
        bool paused = false;
        EXPECT_EQ(player_->Pause(&paused), S_OK);
        if (!reached || !paused)
            return false;
        const int32_t held = position();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(position(), held);
        EXPECT_GE(held, ms);
        EXPECT_EQ(status(), 2);
        bool resumed = false;
        EXPECT_EQ(player_->Resume(&resumed), S_OK);
        EXPECT_TRUE(resumed);
        return true;
    }

    std::vector<std::string> reports() {
        std::lock_guard lock(reportMutex_);
        return reports_;
    }

    testsupport::TempDir dir_;
    rt::ComPtr<VideoPlayer> player_;
    rt::ComPtr<RecordingNative> native_;
    std::mutex reportMutex_;
    std::vector<std::string> reports_;
};

TEST_F(FrontEndVideoPlayer, TheMovieEndsAfterItsPicturesAndSoundAndIsReportedFromThePlayersThread) {
    start(kLong);
    ASSERT_TRUE(play(fixture("clip.mp4"), 1, 128));
    EXPECT_EQ(status(), 1);
    EXPECT_TRUE(playsPast(1000));
    ASSERT_TRUE(ended());
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(position(), 0);
    const auto threads = native_->threads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_TRUE(reports().empty());
    // Its tone at half of its level (volume 128 of 256), for the movie's two seconds.
    audio_sink::finish();
    const auto left = testsupport::channelOf(audio_sink::captured(), 2, 0);
    const testsupport::ToneSpan tone = testsupport::toneIn(left, audio_sink::kRate);
    EXPECT_NEAR(tone.hz, 1000.0, 10.0);
    EXPECT_NEAR(tone.amplitude, 8192, 8192 * 0.03);
    EXPECT_NEAR(tone.seconds, 2.0, 0.03);
}

TEST_F(FrontEndVideoPlayer, RepeatsPlayTheMovieAgainAndEndWithOneReport) {
    start(kLong);
    // 400 ms three times: past the first play the playback goes on.
    ASSERT_TRUE(play(fixture("blink.mp4"), 3));
    EXPECT_TRUE(playsPast(900));
    ASSERT_TRUE(ended());
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(native_->threads().size(), 1u);
    audio_sink::finish();
    const testsupport::ToneSpan tone =
        testsupport::toneIn(testsupport::channelOf(audio_sink::captured(), 2, 0), audio_sink::kRate);
    EXPECT_NEAR(tone.seconds, 1.2, 0.05);
}

// The sink on its manual clock stands for a player's thread held up by a loaded machine: the sink's time runs ahead
// of the sound written. The sound still runs on without a gap, and breaks off only at the pause, right where the
// play was paused.
TEST_F(FrontEndVideoPlayer, ItsSoundRunsOnWhenItsThreadIsLateAndBreaksWhereItPauses) {
    audio_sink::configure({audio_sink::Clock::Manual, audio_sink::Output::Capture, {}});
    start(kLong);
    ASSERT_TRUE(play(fixture("clip.mp4"), 1));
    ASSERT_TRUE(waitUntil([&] { return position() >= 200 || status() == 0; }, kWaitMs));
    audio_sink::advance(1000); // the sink is far ahead of the sound written so far
    ASSERT_TRUE(waitUntil([&] { return position() >= 800 || status() == 0; }, kWaitMs));
    bool paused = false;
    ASSERT_EQ(player_->Pause(&paused), S_OK);
    ASSERT_TRUE(paused);
    const int32_t held = position();
    audio_sink::advance(2000); // the pause lasts on the sink's clock
    bool resumed = false;
    ASSERT_EQ(player_->Resume(&resumed), S_OK);
    ASSERT_TRUE(resumed);
    ASSERT_TRUE(ended());
    audio_sink::finish();
    const auto stretches =
        testsupport::toneStretches(testsupport::channelOf(audio_sink::captured(), 2, 0), audio_sink::kRate);
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_NEAR(stretches[0].seconds, held / 1000.0, 0.01);
    EXPECT_NEAR(stretches[0].seconds + stretches[1].seconds, 2.0, 0.03);
    EXPECT_GE(stretches[1].start - (stretches[0].start + stretches[0].seconds), 1.0);
}

// With the sink's clock standing still, every repeat's sound follows on the one before it: none lies over another.
TEST_F(FrontEndVideoPlayer, EachRepeatsSoundFollowsOnTheOneBefore) {
    audio_sink::configure({audio_sink::Clock::Manual, audio_sink::Output::Capture, {}});
    start(kLong);
    ASSERT_TRUE(play(fixture("blink.mp4"), 3));
    ASSERT_TRUE(ended());
    audio_sink::finish();
    const auto stretches =
        testsupport::toneStretches(testsupport::channelOf(audio_sink::captured(), 2, 0), audio_sink::kRate);
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_NEAR(stretches[0].seconds, 1.2, 0.03);
}

TEST_F(FrontEndVideoPlayer, RepeatCountZeroPlaysUntilStopped) {
    start(kLong);
    ASSERT_TRUE(play(fixture("blink.mp4"), 0));
    EXPECT_TRUE(playsPast(1000));
    bool stopped = false;
    ASSERT_EQ(player_->Stop(&stopped), S_OK);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(status(), 0);
    EXPECT_TRUE(native_->threads().empty()); // a stop is the runtime's own: nothing is reported
}

TEST_F(FrontEndVideoPlayer, AMovieCutShortEndsWhereItBreaksWithTheReportAndALogLine) {
    const std::string logPath = dir_.path() + "/video.log";
    start(kLong, logPath);
    ASSERT_TRUE(play(fixture("clip_truncated.mp4"), 3));
    ASSERT_TRUE(ended());
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(native_->threads().size(), 1u); // the repeats left are not played
    const auto lines = reports();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("clip_truncated.mp4 broke: the stream stops at"), std::string::npos) << lines[0];
    player_->shutdown();
    std::ifstream in(logPath);
    std::vector<std::string> log;
    for (std::string line; std::getline(in, line);)
        log.push_back(line);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].rfind("VideoError the stream stops at", 0), 0u) << log[1];
    EXPECT_EQ(log[2], "VideoStopped");
}

TEST_F(FrontEndVideoPlayer, WhatItCannotOpenAsVideoIsRefusedAndLeavesThePlayAlone) {
    start(kLong);
    ASSERT_TRUE(play(fixture("blink.mp4"), 0));
    for (const std::string &path : {fixture("missing.mp4"), dir_.path(), fixture("not_audio.bin"),
                                    fixture("tone1k.m4a"), fixture("clip_late_moov_truncated.mp4")}) {
        EXPECT_FALSE(play(path, 1)) << path;
        EXPECT_EQ(status(), 1) << path;
    }
}

// A panel of the Direct3D stand-in whose frames the player lays its pictures over.
TEST_F(FrontEndVideoPlayer, ItsPicturesLieOverThePanelsLastFrameOneFrameEach) {
    d3d11host::ManualUIQueue ui;
    const rt::ComPtr<IInspectable> panel = d3d11host::createPanel(ui.thread());
    const std::uint64_t panelId = d3d11host::panelId(panel.get());
    d3d11host::setFrameLogCapacity(256);
    constexpr UINT kWidth = 64, kHeight = 48;
    // The application's frame: white.
    const std::vector<std::uint8_t> white(kWidth * kHeight * 4, 0xFF);
    ASSERT_TRUE(d3d11host::presentImage(panel.get(), white.data(), kWidth, kHeight, kWidth, kHeight, 0));
    start(kLong);
    player_->setScreen(panelId, kWidth, kHeight);
    // 32 x 24 at (8, 8): the movie's own shape, no bars.
    ASSERT_TRUE(play(fixture("blink.mp4"), 1, 256, 8, 8, 32, 24));
    ASSERT_TRUE(ended());
    player_->shutdown();
    const auto frames = d3d11host::frames();
    ASSERT_GE(frames.size(), 2u);
    auto at = [&](const d3d11host::Frame &f, UINT x, UINT y) { return f.bgra.data() + (y * f.width + x) * 4; };
    auto isWhite = [](const std::uint8_t *p) { return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF; };
    int pictures = 0;
    for (size_t i = 1; i + 1 < frames.size(); ++i) {
        const d3d11host::Frame &f = frames[i];
        ASSERT_EQ(f.width, kWidth);
        EXPECT_EQ(f.panel, panelId);
        int whiteOutside = 0, whiteInside = 0, outside = 0;
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                const bool inside = x >= 8 && x < 40 && y >= 8 && y < 32;
                (inside ? whiteInside : whiteOutside) += isWhite(at(f, x, y));
                outside += !inside;
            }
        EXPECT_EQ(whiteOutside, outside) << "frame " << i;
        EXPECT_LT(whiteInside, 32 * 24 / 4) << "frame " << i;
        ++pictures;
    }
    EXPECT_NEAR(pictures, 10, 1);
    // At the end the application's frame shows as it was.
    EXPECT_EQ(frames.back().bgra, frames.front().bgra);
}

TEST_F(FrontEndVideoPlayer, OnlyARegularFileIsPlayedWhateverItsSize) {
    const std::string logPath = dir_.path() + "/video.log";
    start(kLong, logPath);
    const std::string fifo = dir_.path() + "/fifo.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(play(fifo, 1)); // at once: nobody writes into it
    EXPECT_FALSE(play("/dev/zero", 1));
    // A long file: past any size the front end reads whole, the movie at its start still plays (400 ms).
    const std::string movie = dir_.path() + "/long.mp4";
    std::filesystem::copy_file(fixture("blink.mp4"), movie);
    std::filesystem::resize_file(movie, uint64_t(1) << 30);
    ASSERT_TRUE(play(movie, 1));
    EXPECT_TRUE(playsPast(100));
    ASSERT_TRUE(ended());
    player_->shutdown();
    EXPECT_EQ(reports(), (std::vector<std::string>{"video " + fifo + ": not a regular file",
                                                   "video /dev/zero: not a regular file"}));
    std::ifstream in(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::vector<std::string> expected = {
        "Play " + fifo + " 1 0 0 0x0 volume 256 -> refused (not a regular file)",
        "Play /dev/zero 1 0 0 0x0 volume 256 -> refused (not a regular file)",
        "Play " + movie + " 1 0 0 0x0 volume 256 -> accepted",
        "Pause -> paused",
        "Resume -> resumed",
        "VideoStopped",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(FrontEndVideoPlayer, EveryCallGoesToTheLogFile) {
    const std::string logPath = dir_.path() + "/video.log";
    start(kLong, logPath);
    const std::string clip = fixture("clip.mp4");
    const std::string shortClip = fixture("blink.mp4");
    // The runtime's native paths may separate their parts with backslashes.
    std::string backslashed = clip;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    std::u16string wide(backslashed.begin(), backslashed.end());
    bool done = false;
    ASSERT_EQ(player_->Play(rt::HString(wide).get(), 0, 10, 20, 300, 200, 128, &done), S_OK);
    EXPECT_TRUE(done);
    int32_t volume = 0;
    ASSERT_EQ(player_->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, 128);
    struct Step {
        HRESULT (VideoPlayer::*call)(bool *);
        bool answer;
    };
    for (const Step step : {Step{&VideoPlayer::Pause, true}, Step{&VideoPlayer::Pause, false},
                            Step{&VideoPlayer::Resume, true}, Step{&VideoPlayer::Resume, false}}) {
        ASSERT_EQ(((*player_.get()).*step.call)(&done), S_OK);
        EXPECT_EQ(done, step.answer);
    }
    ASSERT_EQ(player_->SetVolume(77), S_OK);
    ASSERT_EQ(player_->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, 77);
    ASSERT_EQ(player_->Resize(640, 360), S_OK);
    ASSERT_EQ(player_->PlayImage(rt::HString(u"still.jpg").get(), 0, 0, 8, 8, &done), S_OK);
    EXPECT_FALSE(done);
    ASSERT_EQ(player_->Stop(&done), S_OK);
    EXPECT_TRUE(done);
    ASSERT_EQ(player_->Stop(&done), S_OK);
    EXPECT_FALSE(done);
    EXPECT_FALSE(play(dir_.path() + "/missing.mp4", 1));
    EXPECT_FALSE(play(dir_.path(), 1)); // a folder is no video file
    EXPECT_EQ(status(), 0);
    ASSERT_TRUE(play(shortClip, 1, 90));
    ASSERT_TRUE(ended());
    player_->shutdown();

    std::ifstream in(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::vector<std::string> expected = {
        "Play " + clip + " 0 10 20 300x200 volume 128 -> accepted",
        "Pause -> paused",
        "Pause -> nothing",
        "Resume -> resumed",
        "Resume -> nothing",
        "SetVolume 77",
        "Resize 640x360",
        "PlayImage still.jpg -> refused",
        "Stop -> stopped",
        "Stop -> nothing",
        "Play " + dir_.path() + "/missing.mp4 1 0 0 0x0 volume 256 -> refused (no such file)",
        "Play " + dir_.path() + " 1 0 0 0x0 volume 256 -> refused (not a regular file)",
        "Play " + shortClip + " 1 0 0 0x0 volume 90 -> accepted",
        "VideoStopped",
    };
    EXPECT_EQ(lines, expected);
}

// qor-run's options for the player reach the front end's configuration; bad values are usage errors.
struct OptionsRow {
    std::vector<const char *> args;
    bool usageError;
    bool videoPlayer;
    int64_t lengthMs;
    const char *log;
};

TEST(FrontEndVideoPlayerOptions, TheOptionsSetUpThePlayer) {
    const int64_t builtIn = frontend::kDefaultVideoLength.count();
    const OptionsRow rows[] = {
        {{}, false, true, builtIn, ""},
        {{"--no-video-player"}, false, false, builtIn, ""},
        {{"--video-ms", "1500", "--video-log", "calls.txt"}, false, true, 1500, "calls.txt"},
        {{"--video-ms", "86400000"}, false, true, 86400000, ""},
        {{"--video-ms", "0"}, true, true, 0, ""},
        {{"--video-ms", "86400001"}, true, true, 0, ""},
        {{"--video-ms", "1s"}, true, true, 0, ""},
        {{"--video-ms"}, true, true, 0, ""},
        {{"--video-log"}, true, true, 0, ""},
        {{"--video-log", ""}, true, true, 0, ""},
    };
    for (const OptionsRow &row : rows) {
        std::vector<const char *> argv = {"qor-run"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        std::string joined;
        for (const char *a : row.args)
            joined += std::string(a) + " ";
        frontend::RunOptions options;
        std::string message;
        const auto parsed = frontend::parseRunOptions(static_cast<int>(argv.size()), argv.data(), &options, &message);
        if (row.usageError) {
            EXPECT_EQ(parsed, frontend::RunOptionsParse::UsageError) << joined;
            EXPECT_NE(message.find(row.args[0]), std::string::npos) << joined << ": " << message;
            continue;
        }
        ASSERT_EQ(parsed, frontend::RunOptionsParse::Run) << joined << ": " << message;
        EXPECT_EQ(options.videoPlayer, row.videoPlayer) << joined;
        EXPECT_EQ(options.videoLength.count(), row.lengthMs) << joined;
        // A relative log name is the one in the folder qor-run was started in: the run moves into the package.
        EXPECT_EQ(options.videoLog, *row.log ? (std::filesystem::current_path() / row.log).string() : "") << joined;
    }
}

} // namespace
