// Video the real way: a test application shows a blue frame of its own and plays a movie through qorVideoPlay under
// qor-run --frames --audio. The frames written while it plays hold the movie's pictures, each as FFmpeg's own decode
// of the same picture scaled to the place it takes in the rectangle (its shape kept, black bars beside it), and the
// application's blue everywhere else, one frame for each picture; the WAV holds the movie's tone. A pause holds the
// picture, a stop ends the pictures there, two repeats play the movie twice, and a movie cut short ends early with
// the end report, each followed by the application's frame alone. The movie sample, run as `make run` runs a
// sample, shows its intro clip over the panel and then its own bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/app_package.h"
#include "support/process.h"
#include "support/tone_measure.h"
#include "support/wav_read.h"
#include "tests/support/png_read.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPanelWidth = 96, kPanelHeight = 64;
constexpr int kMoviePictures = 50; // 2 s at 25 pictures a second

struct Rect {
    int x, y, width, height;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// Where a 4:3 picture goes in the rectangle: as large as fits, centred.
Rect fittedIn(const Rect &r) {
    Rect f = r;
    if (r.width * 3 > r.height * 4) {
        f.width = static_cast<int>(std::lround(r.height * 4.0 / 3.0));
    } else {
        f.height = static_cast<int>(std::lround(r.width * 3.0 / 4.0));
    }
    f.x = r.x + (r.width - f.width) / 2;
    f.y = r.y + (r.height - f.height) / 2;
    return f;
}

struct MovieRun {
    testsupport::ProcessResult process;
    std::map<std::string, int> report; // the application's ram://movie.txt
    std::vector<PngImage> frames;
    testsupport::WavSamples wav;
};

MovieRun playMovie(const testsupport::TempDir &dir, const std::string &file, const Rect &rect,
                   const std::string &extraSettings = {}) {
    const fs::path pkg = dir.sub("package");
    testsupport::copyHelloBaseAndApp(pkg, "movie.qbx");
    fs::copy_file(fs::path(QOR_MEDIA_FIXTURES_DIR) / file, pkg / file);
    std::ofstream(pkg / "app.ubr") << "[QOR]\nGameExecutable=movie.qbx\n[MOVIE]\nFile=" << file << "\nX=" << rect.x
                                   << "\nY=" << rect.y << "\nWidth=" << rect.width << "\nHeight=" << rect.height << "\n"
                                   << extraSettings;
    MovieRun run;
    const std::string local = dir.sub("local"), frames = dir.path() + "/frames", wav = dir.path() + "/sound.wav";
    run.process = testsupport::runQorRun({"--package", pkg.string(), "--local", local, "--timeout", "60", "--panel",
                                          std::to_string(kPanelWidth) + "x" + std::to_string(kPanelHeight), "--frames",
                                          frames, "--audio", wav});
    std::ifstream in(local + "/movie.txt");
    for (std::string key; in >> key;)
        in >> run.report[key];
    std::vector<fs::path> files;
    if (fs::is_directory(frames))
        for (const auto &e : fs::directory_iterator(frames))
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path &f : files) {
        PngImage image;
        if (readPngRgb(f.string(), &image))
            run.frames.push_back(std::move(image));
    }
    testsupport::readWav16(wav, &run.wav);
    return run;
}

const uint8_t *pixel(const PngImage &image, int x, int y) { return image.rgb.data() + (y * image.width + x) * 3; }

bool isBlue(const uint8_t *p) { return p[0] == 0 && p[1] == 0 && p[2] == 255; }

// A frame that shows a picture: the middle of the picture's place is not the application's blue.
bool showsPicture(const PngImage &frame, const Rect &fitted) {
    return !isBlue(pixel(frame, fitted.x + fitted.width / 2, fitted.y + fitted.height / 2));
}

// Pixels outside the rectangle that are not blue, and pixels of its bars that are not black.
int wrongAround(const PngImage &frame, const Rect &rect, const Rect &fitted) {
    int wrong = 0;
    for (int y = 0; y < static_cast<int>(frame.height); ++y)
        for (int x = 0; x < static_cast<int>(frame.width); ++x) {
            const uint8_t *p = pixel(frame, x, y);
            if (!rect.contains(x, y))
                wrong += !isBlue(p);
            else if (!fitted.contains(x, y))
                wrong += p[0] != 0 || p[1] != 0 || p[2] != 0;
        }
    return wrong;
}

// FFmpeg's own decode of a movie file, each picture scaled bilinearly to the fitted size as RGB.
std::vector<std::vector<uint8_t>> referencePicturesOf(const testsupport::TempDir &dir, const std::string &path,
                                                      const Rect &fitted) {
    const std::string out = dir.path() + "/reference.rgb";
    const auto r = testsupport::runProcess(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", path, "-an", "-vf",
                   "scale=" + std::to_string(fitted.width) + ":" + std::to_string(fitted.height) + ":flags=bilinear",
                   "-f", "rawvideo", "-pix_fmt", "rgb24", out});
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t size = static_cast<size_t>(fitted.width) * fitted.height * 3;
    std::vector<std::vector<uint8_t>> pictures;
    for (size_t at = 0; size > 0 && at + size <= all.size(); at += size)
        pictures.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + size));
    return pictures;
}

// The same for one of the media fixtures.
std::vector<std::vector<uint8_t>> referencePictures(const testsupport::TempDir &dir, const std::string &file,
                                                    const Rect &fitted) {
    return referencePicturesOf(dir, std::string(QOR_MEDIA_FIXTURES_DIR) + "/" + file, fitted);
}

// The largest of the three channels' mean absolute differences between a frame's picture and a reference.
double pictureDifference(const PngImage &frame, const Rect &fitted, const std::vector<uint8_t> &reference) {
    double sum[3] = {0, 0, 0};
    // Only what lies on the frame.
    const int rows = std::min(fitted.height, static_cast<int>(frame.height) - fitted.y);
    const int columns = std::min(fitted.width, static_cast<int>(frame.width) - fitted.x);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const uint8_t *p = pixel(frame, fitted.x + x, fitted.y + y);
            const uint8_t *q = reference.data() + (static_cast<size_t>(y) * fitted.width + x) * 3;
            for (int c = 0; c < 3; ++c)
                sum[c] += std::abs(p[c] - q[c]);
        }
    const double n = static_cast<double>(std::max(columns, 1)) * std::max(rows, 1);
    return std::max({sum[0], sum[1], sum[2]}) / n;
}

// The frames that show pictures, with a frame that repeats the one before it (the application's own present while
// the picture holds) left out.
std::vector<const PngImage *> pictureFrames(const MovieRun &run, const Rect &fitted, int *repeats = nullptr) {
    std::vector<const PngImage *> out;
    int repeated = 0;
    for (const PngImage &frame : run.frames) {
        if (!showsPicture(frame, fitted))
            continue;
        if (!out.empty() && out.back()->rgb == frame.rgb) {
            ++repeated;
            continue;
        }
        out.push_back(&frame);
    }
    if (repeats != nullptr)
        *repeats = repeated;
    return out;
}

struct PlaceRow {
    const char *name;
    Rect rect;    // as the application asks
    Rect shownIn; // the rectangle the player fills
};

class VideoPlay : public ::testing::TestWithParam<PlaceRow> {};

TEST_P(VideoPlay, EachPictureShowsInItsPlaceOverTheApplicationsFrameAndTheToneIsHeard) {
    testsupport::TempDir dir;
    const MovieRun run = playMovie(dir, "clip.mp4", GetParam().rect);
    ASSERT_EQ(run.process.status, 0) << run.process.output;
    ASSERT_EQ(run.report.at("play"), 0) << run.process.output;
    EXPECT_EQ(run.report.at("stopped"), 1);
    const Rect rect = GetParam().shownIn, fitted = fittedIn(rect);
    const auto shown = pictureFrames(run, fitted);
    EXPECT_NEAR(static_cast<int>(shown.size()), kMoviePictures, 2) << run.process.output;
    const auto reference = referencePictures(dir, "clip.mp4", fitted);
    ASSERT_EQ(static_cast<int>(reference.size()), kMoviePictures);
    for (size_t k = 0; k < shown.size() && k < reference.size(); ++k) {
        EXPECT_LT(pictureDifference(*shown[k], fitted, reference[k]), 4.0) << "picture " << k;
        EXPECT_EQ(wrongAround(*shown[k], rect, fitted), 0) << "picture " << k;
    }
    // Before the movie and after it, the application's frame alone.
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(wrongAround(run.frames.front(), {0, 0, 0, 0}, {0, 0, 0, 0}), 0);
    EXPECT_EQ(wrongAround(run.frames.back(), {0, 0, 0, 0}, {0, 0, 0, 0}), 0);
    // The movie's sound at its full volume, for its length.
    const auto left = testsupport::channelOf(run.wav.samples, 2, 0);
    const testsupport::ToneSpan tone = testsupport::toneIn(left, run.wav.rate);
    EXPECT_NEAR(tone.hz, 1000.0, 10.0);
    EXPECT_NEAR(tone.amplitude, 16384, 16384 * 0.03);
    EXPECT_NEAR(tone.seconds, 2.0, 1024.0 / 48000);
}

INSTANTIATE_TEST_SUITE_P(Places, VideoPlay,
                         ::testing::Values(
                             // A wide rectangle: bars left and right.
                             PlaceRow{"Wide", {16, 8, 64, 32}, {16, 8, 64, 32}},
                             // A tall one reaching past the panel's bottom edge: bars above and below.
                             PlaceRow{"TallAndCut", {30, 30, 40, 60}, {30, 30, 40, 60}},
                             // Width and height 0: the whole panel.
                             PlaceRow{"WholePanel", {0, 0, 0, 0}, {0, 0, kPanelWidth, kPanelHeight}}),
                         [](const ::testing::TestParamInfo<PlaceRow> &info) { return info.param.name; });

const Rect kRect{16, 8, 64, 32};

TEST(VideoPlayControl, APauseHoldsThePictureAndTheSound) {
    testsupport::TempDir dir;
    const MovieRun run = playMovie(dir, "clip.mp4", kRect, "PauseAt=800\n");
    ASSERT_EQ(run.process.status, 0) << run.process.output;
    const int paused = run.report.at("paused");
    EXPECT_GE(paused, 800);
    EXPECT_EQ(run.report.at("held"), paused);
    EXPECT_EQ(run.report.at("stopped"), 1);
    // The application's frame while paused shows the held picture again; no picture is lost or added.
    int repeats = 0;
    const auto shown = pictureFrames(run, fittedIn(kRect), &repeats);
    EXPECT_GE(repeats, 1);
    EXPECT_NEAR(static_cast<int>(shown.size()), kMoviePictures, 2);
    // The sound stops for the pause: two stretches of tone, the first as long as the play before it.
    const auto stretches = testsupport::toneStretches(testsupport::channelOf(run.wav.samples, 2, 0), run.wav.rate);
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_NEAR(stretches[0].seconds, paused / 1000.0, 0.05);
    EXPECT_NEAR(stretches[0].seconds + stretches[1].seconds, 2.0, 0.05);
    EXPECT_GE(stretches[1].start - (stretches[0].start + stretches[0].seconds), 0.45);
}

TEST(VideoPlayControl, AStopEndsThePicturesThereAndTheCallbackComes) {
    testsupport::TempDir dir;
    const MovieRun run = playMovie(dir, "clip.mp4", kRect, "StopAt=1000\n");
    ASSERT_EQ(run.process.status, 0) << run.process.output;
    EXPECT_GE(run.report.at("stoppedat"), 1000);
    EXPECT_EQ(run.report.at("stopped"), 1);
    const auto shown = pictureFrames(run, fittedIn(kRect));
    EXPECT_NEAR(static_cast<int>(shown.size()), kMoviePictures / 2.0, 3);
    EXPECT_EQ(wrongAround(run.frames.back(), {0, 0, 0, 0}, {0, 0, 0, 0}), 0);
    const testsupport::ToneSpan tone = testsupport::toneIn(testsupport::channelOf(run.wav.samples, 2, 0), run.wav.rate);
    EXPECT_NEAR(tone.seconds, 1.0, 0.06);
}

TEST(VideoPlayControl, TwoRepeatsPlayTheMovieTwiceThenReportOnce) {
    testsupport::TempDir dir;
    const MovieRun run = playMovie(dir, "clip.mp4", kRect, "Repeat=2\n");
    ASSERT_EQ(run.process.status, 0) << run.process.output;
    EXPECT_EQ(run.report.at("stopped"), 1);
    const Rect fitted = fittedIn(kRect);
    const auto shown = pictureFrames(run, fitted);
    EXPECT_NEAR(static_cast<int>(shown.size()), 2 * kMoviePictures, 2);
    // The second play starts from the movie's first picture again.
    const auto reference = referencePictures(dir, "clip.mp4", fitted);
    ASSERT_GT(shown.size(), static_cast<size_t>(kMoviePictures) + 1);
    const size_t secondStart = static_cast<size_t>(kMoviePictures);
    const double asFirst = pictureDifference(*shown[secondStart], fitted, reference[0]);
    EXPECT_LT(asFirst, 4.0);
    const testsupport::ToneSpan tone = testsupport::toneIn(testsupport::channelOf(run.wav.samples, 2, 0), run.wav.rate);
    EXPECT_NEAR(tone.seconds, 4.0, 0.05);
}

struct FileRow {
    const char *file;
    int minPictures, maxPictures;
    bool breaks; // the front end says so in its log
    bool sounds; // the WAV holds the tone
};

class VideoPlayFiles : public ::testing::TestWithParam<FileRow> {};

TEST_P(VideoPlayFiles, EachEndsWithTheReport) {
    testsupport::TempDir dir;
    const FileRow &row = GetParam();
    const MovieRun run = playMovie(dir, row.file, kRect);
    ASSERT_EQ(run.process.status, 0) << run.process.output;
    ASSERT_EQ(run.report.at("play"), 0);
    EXPECT_EQ(run.report.at("stopped"), 1);
    const auto shown = pictureFrames(run, fittedIn(kRect));
    EXPECT_GE(static_cast<int>(shown.size()), row.minPictures);
    EXPECT_LE(static_cast<int>(shown.size()), row.maxPictures);
    EXPECT_EQ(run.process.output.find(" broke: ") != std::string::npos, row.breaks) << run.process.output;
    EXPECT_EQ(wrongAround(run.frames.back(), {0, 0, 0, 0}, {0, 0, 0, 0}), 0);
    const testsupport::ToneSpan tone = testsupport::toneIn(testsupport::channelOf(run.wav.samples, 2, 0), run.wav.rate);
    EXPECT_EQ(tone.peak > 8000, row.sounds);
}

INSTANTIATE_TEST_SUITE_P(Files, VideoPlayFiles,
                         ::testing::Values(FileRow{"clip.3gp", 48, 52, false, true},
                                           FileRow{"video_only.mp4", 48, 52, false, false},
                                           FileRow{"clip_corrupt.mp4", 40, 52, false, true},
                                           // Its movie box comes first, so the runtime takes it; the player
                                           // finds it cut off part-way.
                                           FileRow{"clip_truncated.mp4", 15, 40, true, true}),
                         [](const ::testing::TestParamInfo<FileRow> &info) {
                             std::string name = info.param.file;
                             for (char &c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

// The movie sample's bars: red, green, blue and white, each a quarter of the panel's width.
bool isBarsFrame(const PngImage &frame) {
    static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < static_cast<int>(frame.height); ++y)
        for (int x = 0; x < static_cast<int>(frame.width); ++x) {
            const uint8_t *want = colours[(x * 4) / static_cast<int>(frame.width)];
            const uint8_t *p = pixel(frame, x, y);
            if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2])
                return false;
        }
    return true;
}

TEST(MovieSample, PlaysItsIntroClipOverThePanelThenDrawsItsBarsAsMakeRunRunsIt) {
    testsupport::TempDir dir;
    const fs::path build = fs::path(dir.path()) / "build";
    const fs::path package = fs::path(QOR_BUILD_DIR) / "samples/movie/package";
    const auto r = testsupport::runSample(dir, "movie");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("intro.mp4 played to its end"), std::string::npos) << r.output;
    const std::string framesDir = testsupport::lineAfter(r.output, "---- frames of movie (PNG): ");
    ASSERT_EQ(framesDir, (build / "samples/movie/frames").string()) << r.output;

    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(framesDir))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<PngImage> frames;
    for (const fs::path &f : files) {
        PngImage image;
        ASSERT_TRUE(readPngRgb(f.string(), &image)) << f;
        frames.push_back(std::move(image));
    }
    ASSERT_FALSE(frames.empty()) << r.output;
    const Rect panel{0, 0, static_cast<int>(frames[0].width), static_cast<int>(frames[0].height)};
    const Rect fitted = fittedIn(panel);
    // One second at 25 pictures a second, as the build made it.
    const auto reference = referencePicturesOf(dir, (package / "intro.mp4").string(), fitted);
    ASSERT_EQ(reference.size(), 25u);

    // First the clip's pictures, each once and in order, letterboxed into the panel; then the bars and nothing else.
    size_t next = 0, bars = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const PngImage &frame = frames[i];
        if (isBarsFrame(frame)) {
            ++bars;
            continue;
        }
        EXPECT_EQ(bars, 0u) << "frame " << i << " comes after the bars and is not one";
        if (std::all_of(frame.rgb.begin(), frame.rgb.end(), [](uint8_t c) { return c == 0; }))
            continue; // the panel as the sample left it when the clip ended: it had drawn nothing yet
        if (next > 0 && pictureDifference(frame, fitted, reference[next - 1]) < 4.0)
            continue; // the picture before, shown again
        ASSERT_LT(next, reference.size()) << "frame " << i << " shows more pictures than the clip has";
        EXPECT_LT(pictureDifference(frame, fitted, reference[next]), 4.0) << "frame " << i << ", picture " << next;
        EXPECT_EQ(wrongAround(frame, panel, fitted), 0) << "frame " << i;
        ++next;
    }
    EXPECT_NEAR(static_cast<int>(next), 25, 2);
    EXPECT_GE(bars, 1u);
    EXPECT_TRUE(isBarsFrame(frames.back()));

    // The clip's tone is in the WAV, as long as the clip.
    testsupport::WavSamples sound;
    ASSERT_TRUE(testsupport::readWav16(testsupport::lineAfter(r.output, "---- sound of movie (WAV): "), &sound));
    ASSERT_EQ(sound.channels, 2);
    const testsupport::ToneSpan tone = testsupport::toneIn(testsupport::channelOf(sound.samples, 2, 0), sound.rate);
    EXPECT_NEAR(tone.hz, 660.0, 6.6);
    EXPECT_NEAR(tone.amplitude, 0.4 * 32768, 0.4 * 32768 * 0.03);
    EXPECT_NEAR(tone.seconds, 1.0, 1024.0 / 48000);
}

} // namespace
