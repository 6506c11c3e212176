// The media devices the real way: a test application under qor-run --frames --audio. The splash picture shows first
// where the layout puts it, then the application's frames and its JPEG still; the WAV holds the MP3 track at half
// volume and the sound channel's tone, playing together. Without a video player the video device is unavailable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/process.h"
#include "tests/support/png_read.h"

namespace {

namespace fs = std::filesystem;

std::string mediaPackage(const testsupport::TempDir &dir) {
    fs::path pkg = dir.sub("package");
    fs::path hello = fs::path(QOR_BUILD_DIR) / "samples/hello/package";
    for (const char *file : {"qor.ubr", "qorSurface_vertexshader.cso", "qorSurface_pixelshader.cso"})
        fs::copy_file(hello / file, pkg / file);
    fs::copy_file(fs::path(QOR_BUILD_DIR) / "tests/apps/media.qbx", pkg / "media.qbx");
    const fs::path media(QOR_MEDIA_FIXTURES_DIR);
    fs::copy_file(media / "tone440.mp3", pkg / "tone440.mp3");
    fs::copy_file(media / "flat_red.jpg", pkg / "still.jpg");
    fs::copy_file(media / "flat_green.jpg", pkg / "splash.jpg");
    std::ofstream(pkg / "app.ubr") << "[QOR]\nGameExecutable=media.qbx\nSplashScreenFile=splash.jpg\n"
                                      "SplashScreenWidth=0\nSplashScreenHeight=0\nSplashScreenMinTime=200\n"
                                      "SplashScreenBkB=255\n";
    return pkg.string();
}

struct Colour {
    int r, g, b;
};
Colour at(const PngImage &image, uint32_t x, uint32_t y) {
    const uint8_t *p = image.rgb.data() + (y * image.width + x) * 3;
    return {p[0], p[1], p[2]};
}
bool near(Colour c, Colour want) {
    return std::abs(c.r - want.r) < 40 && std::abs(c.g - want.g) < 40 && std::abs(c.b - want.b) < 40;
}

// The amplitude of the frequency in the window (a single-bin discrete Fourier transform).
double amplitude(const std::vector<int16_t> &mono, size_t from, size_t count, double hz, double rate) {
    double re = 0, im = 0;
    for (size_t i = 0; i < count; ++i) {
        const double phase = 2 * M_PI * hz * static_cast<double>(i) / rate;
        re += mono[from + i] * std::cos(phase);
        im += mono[from + i] * std::sin(phase);
    }
    return 2 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

TEST(Media, SplashFramesStillAndBothSoundsComeOutOfQorRun) {
    testsupport::TempDir dir;
    const std::string frames = dir.path() + "/frames";
    const std::string wavPath = dir.path() + "/sound.wav";
    auto r = testsupport::runQorRun({"--package", mediaPackage(dir), "--local", dir.sub("local"), "--timeout", "60",
                                     "--panel", "64x48", "--frames", frames, "--audio", wavPath});
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(frames))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 3u) << r.output;
    // First the splash: the 17 x 17 picture centred (none scale), the blue background round it.
    PngImage splash;
    ASSERT_TRUE(readPngRgb(files.front().string(), &splash));
    EXPECT_TRUE(near(at(splash, 32, 24), {0, 255, 0}));
    EXPECT_TRUE(near(at(splash, 24, 16), {0, 255, 0}));
    EXPECT_TRUE(near(at(splash, 2, 2), {0, 0, 255}));
    EXPECT_TRUE(near(at(splash, 60, 44), {0, 0, 255}));
    // The application's white frames, the last with the red still in the middle half.
    PngImage second, last;
    ASSERT_TRUE(readPngRgb(files[1].string(), &second));
    EXPECT_TRUE(near(at(second, 32, 24), {255, 255, 255}));
    ASSERT_TRUE(readPngRgb(files.back().string(), &last));
    EXPECT_TRUE(near(at(last, 32, 24), {255, 0, 0}));
    EXPECT_TRUE(near(at(last, 17, 13), {255, 0, 0}));
    EXPECT_TRUE(near(at(last, 14, 10), {255, 255, 255}));
    EXPECT_TRUE(near(at(last, 50, 40), {255, 255, 255}));

    std::ifstream in(wavPath, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(b.size(), 44u);
    uint16_t channels = 0;
    uint32_t rate = 0;
    std::memcpy(&channels, b.data() + 22, 2);
    std::memcpy(&rate, b.data() + 24, 4);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(rate, 48000u);
    std::vector<int16_t> left;
    for (size_t p = 44; p + 4 <= b.size(); p += 4) {
        int16_t s;
        std::memcpy(&s, b.data() + p, 2);
        left.push_back(s);
    }
    const size_t window = 2400; // 50 ms
    int trackWindows = 0, toneWindows = 0, together = 0;
    double trackLevel = 0;
    for (size_t from = 0; from + window <= left.size(); from += window) {
        const double track = amplitude(left, from, window, 440, rate);
        const double tone = amplitude(left, from, window, 1500, rate);
        const bool hasTrack = track > 2000, hasTone = tone > 1000;
        if (hasTrack) {
            ++trackWindows;
            trackLevel = std::max(trackLevel, track);
        }
        toneWindows += hasTone;
        together += hasTrack && hasTone;
    }
    // The track is a second long, the tone half a second, and they start together.
    EXPECT_GE(trackWindows, 15) << r.output;
    EXPECT_GE(toneWindows, 7);
    EXPECT_GE(together, 5);
    // sox wrote the tone at half of full scale; the application plays it at volume 128 of 256.
    EXPECT_NEAR(trackLevel, 16384 / 2, 16384 / 8);
}

TEST(Media, WithoutAVideoPlayerNeitherTheSplashPictureNorTheStillIsDrawn) {
    testsupport::TempDir dir;
    const std::string frames = dir.path() + "/frames";
    auto r = testsupport::runQorRun({"--package", mediaPackage(dir), "--local", dir.sub("local"), "--timeout", "60",
                                     "--panel", "64x48", "--frames", frames, "--audio", dir.path() + "/sound.wav",
                                     "--no-video-player"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("registered video player"), std::string::npos) << r.output;
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(frames))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << r.output;
    // Both pictures go through the video device, which is unavailable: no frame shows either, and the application's
    // last white frame stays as it drew it.
    for (const fs::path &file : files) {
        PngImage frame;
        ASSERT_TRUE(readPngRgb(file.string(), &frame));
        EXPECT_FALSE(near(at(frame, 32, 24), {0, 255, 0})) << file;
        EXPECT_FALSE(near(at(frame, 32, 24), {255, 0, 0})) << file;
    }
    PngImage last;
    ASSERT_TRUE(readPngRgb(files.back().string(), &last));
    EXPECT_TRUE(near(at(last, 32, 24), {255, 255, 255}));
    EXPECT_TRUE(near(at(last, 17, 13), {255, 255, 255}));
}

} // namespace
