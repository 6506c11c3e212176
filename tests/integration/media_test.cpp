// The media devices the real way: a test application under qor-run --frames --audio. The splash picture shows first
// where the layout puts it, then the application's frames and its JPEG still; the WAV holds the MP3 track at half
// volume and the sound channel's tone, playing together. Without a video player the video device is unavailable. The
// hello sample, run as `make run` runs it, shows its splash picture first and writes its tone into the WAV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

std::string mediaPackage(const testsupport::TempDir &dir) {
    fs::path pkg = dir.sub("package");
    testsupport::copyHelloBaseAndApp(pkg, "media.qbx");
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
    EXPECT_NEAR(trackLevel, 16384 / 2.0, 16384 / 8.0);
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

// The hello sample's splash picture as its build made it before cjpeg compressed it: a binary PPM.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Colour at(int32_t x, int32_t y) const {
        const uint8_t *p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

bool readPpm(const std::string &path, Picture *picture) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> picture->width >> picture->height >> maxValue;
    if (!in || magic != "P6" || maxValue != 255 || picture->width <= 1 || picture->height <= 1)
        return false;
    in.get(); // the single white-space byte before the pixels
    picture->rgb.resize(static_cast<size_t>(picture->width) * picture->height * 3);
    in.read(reinterpret_cast<char *>(picture->rgb.data()), static_cast<std::streamsize>(picture->rgb.size()));
    return static_cast<bool>(in);
}

// The KEY=VALUE lines of a configuration file.
std::map<std::string, std::string> configValues(const std::string &path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != '#')
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// The points of a grid over the frame that do not show the splash as a letterboxed, centred picture on its
// background. A point inside the picture matches when each channel lies within the range of the source pixels
// round the place it maps to, give or take what JPEG and a 16-bit surface lose; points on the picture's edges are
// left out.
int splashMismatches(const PngImage &frame, const Picture &picture, Colour background, int *checked) {
    const int32_t fw = static_cast<int32_t>(frame.width), fh = static_cast<int32_t>(frame.height);
    const float factor = std::min(static_cast<float>(fw) / static_cast<float>(picture.width),
                                  static_cast<float>(fh) / static_cast<float>(picture.height));
    const int32_t w = static_cast<int32_t>(static_cast<float>(picture.width) * factor);
    const int32_t h = static_cast<int32_t>(static_cast<float>(picture.height) * factor);
    const int32_t left = fw / 2 - w / 2, top = fh / 2 - h / 2;
    constexpr int kTolerance = 40, kReach = 2, kEdge = 2;
    int wrong = 0;
    *checked = 0;
    for (int32_t y = 1; y < fh; y += 7)
        for (int32_t x = 1; x < fw; x += 7) {
            const bool inX = x >= left - kEdge && x < left + w + kEdge;
            const bool inY = y >= top - kEdge && y < top + h + kEdge;
            const bool onEdge =
                inX && inY && (x < left + kEdge || x >= left + w - kEdge || y < top + kEdge || y >= top + h - kEdge);
            if (onEdge)
                continue;
            ++*checked;
            const Colour c = at(frame, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            if (!(inX && inY)) {
                wrong += std::abs(c.r - background.r) > 8 || std::abs(c.g - background.g) > 8 ||
                         std::abs(c.b - background.b) > 8;
                continue;
            }
            // The draw's own mapping: the corners of the rectangle take the picture's corner pixels.
            const int32_t u = (x - left) * (picture.width - 1) / (w - 1);
            const int32_t v = (y - top) * (picture.height - 1) / (h - 1);
            Colour low{255, 255, 255}, high{0, 0, 0};
            for (int32_t sv = std::max(0, v - kReach); sv <= std::min(picture.height - 1, v + kReach); ++sv)
                for (int32_t su = std::max(0, u - kReach); su <= std::min(picture.width - 1, u + kReach); ++su) {
                    const Colour s = picture.at(su, sv);
                    low = {std::min(low.r, s.r), std::min(low.g, s.g), std::min(low.b, s.b)};
                    high = {std::max(high.r, s.r), std::max(high.g, s.g), std::max(high.b, s.b)};
                }
            wrong += c.r < low.r - kTolerance || c.r > high.r + kTolerance || c.g < low.g - kTolerance ||
                     c.g > high.g + kTolerance || c.b < low.b - kTolerance || c.b > high.b + kTolerance;
        }
    return wrong;
}

TEST(Media, TheHelloSampleShowsItsSplashAndWritesItsToneAsMakeRunRunsIt) {
    testsupport::TempDir dir;
    const fs::path build = fs::path(dir.path()) / "build";
    const fs::path package = fs::path(QOR_BUILD_DIR) / "samples/hello/package";
    auto r = testsupport::runSample(dir, "hello");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string frames = testsupport::lineAfter(r.output, "---- frames of hello (PNG): ");
    const std::string wavPath = testsupport::lineAfter(r.output, "---- sound of hello (WAV): ");
    EXPECT_EQ(frames, (build / "samples/hello/frames").string()) << r.output;
    EXPECT_EQ(wavPath, (build / "samples/hello/sound.wav").string()) << r.output;
    EXPECT_NE(r.output.find("the tone played through the audio device"), std::string::npos) << r.output;

    // The splash as the sample's settings lay it out: the picture at its own size, letterboxed into the panel.
    const auto settings = configValues((package / "app.ubr").string());
    ASSERT_EQ(settings.at("SplashScreenScale"), "letterBox");
    ASSERT_EQ(settings.at("SplashScreenWidth"), "0");
    ASSERT_EQ(settings.count("SplashScreenAlignmentHor") + settings.count("SplashScreenAlignmentVer"), 0u);
    const Colour background{std::stoi(settings.at("SplashScreenBkR")), std::stoi(settings.at("SplashScreenBkG")),
                            std::stoi(settings.at("SplashScreenBkB"))};
    Picture picture;
    ASSERT_TRUE(readPpm(std::string(QOR_BUILD_DIR) + "/samples/splash.ppm", &picture));
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(frames))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 2u) << r.output;
    PngImage first, last;
    ASSERT_TRUE(readPngRgb(files.front().string(), &first));
    ASSERT_TRUE(readPngRgb(files.back().string(), &last));
    int checked = 0;
    EXPECT_EQ(splashMismatches(first, picture, background, &checked), 0) << files.front();
    EXPECT_GT(checked, 1000);
    // Then the application's colour ramp takes the panel.
    EXPECT_GT(splashMismatches(last, picture, background, &checked), checked / 2) << files.back();

    // The WAV holds the package's tone, heard on both sides at full volume, as long and as high as sox made it.
    testsupport::WavSamples tone, sound;
    ASSERT_TRUE(testsupport::readWav16((package / "tone.wav").string(), &tone));
    ASSERT_EQ(tone.channels, 1);
    ASSERT_TRUE(testsupport::readWav16(wavPath, &sound));
    ASSERT_EQ(sound.channels, 2);
    std::vector<int16_t> left, right;
    for (size_t i = 0; i + 1 < sound.samples.size(); i += 2) {
        left.push_back(sound.samples[i]);
        right.push_back(sound.samples[i + 1]);
    }
    EXPECT_EQ(left, right);
    const testsupport::ToneSpan want = testsupport::toneIn(tone.samples, tone.rate);
    const testsupport::ToneSpan got = testsupport::toneIn(left, sound.rate);
    ASSERT_GT(want.peak, 1000);
    EXPECT_NEAR(got.peak, want.peak, want.peak / 20.0);
    EXPECT_NEAR(got.seconds, want.seconds, 0.02);
    EXPECT_NEAR(got.hz, want.hz, want.hz / 100);
}

} // namespace
