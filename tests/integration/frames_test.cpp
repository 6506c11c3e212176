// Frames of an application through qor-run --frames: the PNG it writes shows what the application drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "tests/support/png_read.h"

namespace {

namespace fs = std::filesystem;

// A package of the sample's configuration, the frames application and the display's shader files.
std::string framesPackage(const testsupport::TempDir &dir) {
    fs::path pkg = dir.sub("package");
    fs::path hello = fs::path(QOR_BUILD_DIR) / "samples/hello/package";
    for (const char *file : {"qor.ubr", "app.ubr", "qorSurface_vertexshader.cso", "qorSurface_pixelshader.cso"})
        fs::copy_file(hello / file, pkg / file);
    // The copies throw when a source file is absent, so an incomplete build ends the test here,
    // before qor-run starts.
    fs::copy_file(fs::path(QOR_BUILD_DIR) / "tests/apps/frames.qbx", pkg / "frames.qbx");
    return pkg.string();
}

// A missing directory gives an empty list instead of an exception, so the caller's check can fail
// with the run's output beside it.
std::vector<fs::path> pngs(const std::string &dir) {
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().extension() == ".png")
                files.push_back(e.path());
    // Directory iteration has no set order. Sorting by path lets the caller take files.back() as
    // the latest frame.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Frames, TheWrittenPngShowsTheApplicationsQuadrants) {
    testsupport::TempDir dir;
    std::string frames = dir.path() + "/frames";
    auto r = testsupport::runQorRun({"--package", framesPackage(dir), "--local", dir.sub("local"), "--timeout", "60",
                                     "--panel", "64x48", "--frames", frames});
    ASSERT_EQ(r.status, 0) << r.output;
    auto files = pngs(frames);
    ASSERT_FALSE(files.empty()) << r.output;
    EXPECT_NE(r.output.find(std::to_string(files.size()) + " frame(s) written to"), std::string::npos) << r.output;
    PngImage image;
    ASSERT_TRUE(readPngRgb(files.back().string(), &image));
    ASSERT_EQ(image.width, 64u);
    ASSERT_EQ(image.height, 48u);
    const std::array<std::array<int, 3>, 4> quadrant = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    // Wrong pixels are counted and checked once, so a bad picture gives one failure instead of
    // thousands.
    int wrong = 0;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // The two comparisons make an index of 0 to 3, row half first: pixel (40, 10) gives 0
            // * 2 + 1 = 1, green, and (10, 30) gives 1 * 2 + 0 = 2, blue.
            const auto &want = quadrant[(y >= 24) * 2 + (x >= 32)];
            const std::uint8_t *got = image.rgb.data() + (y * image.width + x) * 3;
            wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
        }
    EXPECT_EQ(wrong, 0);
}

TEST(Frames, FrameOptionsAreChecked) {
    // The cases are an option without its value, an interval of zero and a limit that is not a
    // number. The first element spells out its type because the loop's list type cannot be deduced
    // from bare braces.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--frames"}, {"--frame-every", "0"}, {"--frames-max", "x"}}) {
        auto r = testsupport::runQorRun(args);
        EXPECT_EQ(r.status, 2) << args[0];
    }
}

} // namespace
