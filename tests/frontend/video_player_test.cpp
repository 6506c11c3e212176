// The reference front end's video player on its own: a playback lasts the length its movie header gives (versions 0
// and 1) or the set length, times its repeats (0: until stopped); its end is reported from the player's own thread;
// pause holds the position; every call goes to the log file; and the qor-run options that set the player up.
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
#include "support/box_builder.h"
#include "support/process.h"
#include "support/thread_harness.h"

namespace {

using frontend::VideoPlayer;
using testsupport::Bytes;
using namespace std::chrono_literals;

constexpr auto kLong = std::chrono::milliseconds(3600 * 1000); // a length no playback here reaches
constexpr int kWaitMs = 30000;                                 // a bound that only a hang reaches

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

// An MP4 file: its brands, then a movie with the header (none when empty) and one H.264 track.
Bytes movieFile(const Bytes &header) {
    return testsupport::join({testsupport::ftyp({"isom", "mp42"}),
                              testsupport::box("moov", testsupport::join({header, testsupport::track("avc1")}))});
}

class FrontEndVideoPlayer : public ::testing::Test {
protected:
    void TearDown() override {
        if (player_)
            player_->shutdown();
    }

    VideoPlayer &start(std::chrono::milliseconds fallback, const std::string &log = {}) {
        player_ = rt::ComPtr<VideoPlayer>::attach(new VideoPlayer(fallback, log));
        native_ = rt::ComPtr<RecordingNative>::attach(new RecordingNative());
        player_->attach(rt::ComPtr<__IqorVideoNativeInterfacePublicNonVirtuals>(native_.get()));
        return *player_.get();
    }

    std::string file(const std::string &name, const Bytes &bytes) const {
        const std::string path = dir_.path() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    bool play(const std::string &path, int32_t repeat, int32_t volume = 256) {
        std::u16string wide(path.begin(), path.end());
        bool accepted = false;
        EXPECT_EQ(player_->Play(rt::HString(wide).get(), repeat, 0, 0, 0, 0, volume, &accepted), S_OK);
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

    testsupport::TempDir dir_;
    rt::ComPtr<VideoPlayer> player_;
    rt::ComPtr<RecordingNative> native_;
};

// How long a playback lasts: the movie header's length when there is one, the set length otherwise.
struct LengthRow {
    const char *name;
    Bytes bytes;
    std::chrono::milliseconds fallback;
    int32_t playsPastMs; // a point of the player's clock the playback must reach
};

class VideoPlayerLength : public FrontEndVideoPlayer, public ::testing::WithParamInterface<LengthRow> {};

TEST_P(VideoPlayerLength, APlaybackEndsAfterItsLengthAndIsReportedFromThePlayersThread) {
    const LengthRow &row = GetParam();
    start(row.fallback);
    ASSERT_TRUE(play(file("clip.mp4", row.bytes), 1));
    EXPECT_EQ(status(), 1);
    EXPECT_TRUE(playsPast(row.playsPastMs));
    ASSERT_TRUE(ended());
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(position(), 0);
    const auto threads = native_->threads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, VideoPlayerLength,
    ::testing::Values(
        // 180 / 600 s = 300 ms.
        LengthRow{"MovieHeaderVersion0", movieFile(testsupport::movieHeader(600, 180)), kLong, 100},
        // 2^32 units of a 2^32 - 1 time scale: just over a second, a duration only 64 bits hold.
        LengthRow{"MovieHeaderVersion1", movieFile(testsupport::movieHeaderV1(0xFFFFFFFFu, uint64_t{1} << 32)), kLong,
                  500},
        LengthRow{"NoMovieHeader", movieFile({}), 300ms, 100}, LengthRow{"NotAMovie", Bytes(64, 0x5A), 300ms, 100}),
    [](const ::testing::TestParamInfo<LengthRow> &info) { return info.param.name; });

TEST_F(FrontEndVideoPlayer, AFileWithoutAMovieHeaderPlaysForTheSetLength) {
    // Past the built-in two seconds: the length the player was given counts, not its default.
    start(kLong);
    ASSERT_TRUE(play(file("bare.mp4", movieFile({})), 1));
    EXPECT_TRUE(playsPast(static_cast<int32_t>(frontend::kDefaultVideoLength.count()) + 200));
    bool stopped = false;
    ASSERT_EQ(player_->Stop(&stopped), S_OK);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(native_->threads().empty()); // a stop is the runtime's own: nothing is reported
}

TEST_F(FrontEndVideoPlayer, RepeatsMultiplyTheLengthAndEndWithOneReport) {
    start(kLong);
    // 250 ms four times: past the first length the playback goes on.
    ASSERT_TRUE(play(file("clip.mp4", movieFile(testsupport::movieHeader(1000, 250))), 4));
    EXPECT_TRUE(playsPast(400));
    ASSERT_TRUE(ended());
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(native_->threads().size(), 1u);
}

TEST_F(FrontEndVideoPlayer, RepeatCountZeroPlaysUntilStopped) {
    start(kLong);
    ASSERT_TRUE(play(file("clip.mp4", movieFile(testsupport::movieHeader(1000, 100))), 0));
    EXPECT_TRUE(playsPast(350));
    bool stopped = false;
    ASSERT_EQ(player_->Stop(&stopped), S_OK);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(status(), 0);
    EXPECT_TRUE(native_->threads().empty());
}

TEST_F(FrontEndVideoPlayer, OnlyARegularFileIsPlayedWhateverItsSize) {
    const std::string logPath = dir_.path() + "/video.log";
    start(kLong, logPath);
    const std::string fifo = dir_.path() + "/fifo.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(play(fifo, 1)); // at once: nobody writes into it
    EXPECT_FALSE(play("/dev/zero", 1));
    // A long video: past any size the front end reads whole, its header still gives the length (300 ms).
    const std::string movie = file("long.mp4", movieFile(testsupport::movieHeader(600, 180)));
    std::filesystem::resize_file(movie, uint64_t(1) << 30);
    ASSERT_TRUE(play(movie, 1));
    EXPECT_TRUE(playsPast(100));
    ASSERT_TRUE(ended());
    player_->shutdown();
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
    const std::string clip = file("clip.mp4", movieFile(testsupport::movieHeader(1000, 3600 * 1000)));
    const std::string shortClip = file("short.mp4", movieFile(testsupport::movieHeader(1000, 50)));
    // The runtime's native paths may separate their parts with backslashes.
    std::string backslashed = clip;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    std::u16string wide(backslashed.begin(), backslashed.end());
    bool done = false;
    ASSERT_EQ(player_->Play(rt::HString(wide).get(), 2, 10, 20, 300, 200, 128, &done), S_OK);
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
        "Play " + clip + " 2 10 20 300x200 volume 128 -> accepted",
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
        EXPECT_EQ(options.config.videoPlayer, row.videoPlayer) << joined;
        EXPECT_EQ(options.config.videoLength.count(), row.lengthMs) << joined;
        // A relative log name is the one in the folder qor-run was started in: the run moves into the package.
        EXPECT_EQ(options.config.videoLog, *row.log ? (std::filesystem::current_path() / row.log).string() : "")
            << joined;
    }
}

} // namespace
