// The start-up's display facts and surface settings, seen by an application run through qor-run: the display's
// size in the configuration's built-in values and conditions, the orientation lock of DispFixRot sent to the
// renderer on the UI thread, and the double buffer of DoubleBuffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "tests/support/png_read.h"

namespace {

namespace fs = std::filesystem;

// A package with the surface probe, the display's shader files and the given configuration texts.
class ProbePackage {
public:
    // pkg_ and local_ are made here from dir_, and each test builds its own package, so no
    // settings or log lines carry over from one test to another.
    explicit ProbePackage(const std::string &app = "surfaceprobe.qbx")
        : pkg_(dir_.sub("package")), local_(dir_.sub("local")) {
        fs::path hello = fs::path(QOR_BUILD_DIR) / "samples/hello/package";
        for (const char *file : {"qorSurface_vertexshader.cso", "qorSurface_pixelshader.cso"})
            fs::copy_file(hello / file, fs::path(pkg_) / file);
        fs::copy_file(fs::path(QOR_BUILD_DIR) / "tests/apps" / app, fs::path(pkg_) / app);
        // Both settings files start with a bare section header; a test that needs settings
        // replaces one by calling file() again with the same name.
        file("qor.ubr", "[QOR]\n").file("app.ubr", "[QOR]\n");
    }
    ProbePackage &file(const std::string &name, const std::string &text) {
        // The default open mode truncates, so a second call for a name replaces its text. The
        // temporary stream closes at the end of the statement, which puts the text on disk before
        // run() starts the process.
        std::ofstream(pkg_ + "/" + name) << text;
        return *this;
    }
    testsupport::ProcessResult run(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--package", pkg_, "--local", local_, "--timeout", "60"};
        args.insert(args.end(), extra.begin(), extra.end());
        return testsupport::runQorRun(args);
    }
    // Gives an empty string when the run wrote no log, so a check on the text then fails as an
    // ordinary mismatch.
    std::string log() const {
        std::ifstream in(local_ + "/log.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Only composes the path; nothing here creates the directory, and lastPng copes with its
    // absence.
    std::string framesDir() const { return dir_.path() + "/frames"; }

private:
    // Must stay ahead of pkg_ and local_: members are built in declaration order, and both are
    // initialised through dir_.sub().
    testsupport::TempDir dir_;
    std::string pkg_;
    std::string local_;
};

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(DisplayFacts, TheDisplaySizeReachesTheBuiltInValuesAndConditions) {
    ProbePackage p;
    // qor.ubr's own DispArea is replaced when app.ubr starts; only the SVGA section applies to 1000 x 500.
    p.file("qor.ubr", "[QOR]\nDispArea=7\n")
        .file("app.ubr", "{SCREENSIZE=QCIF}\n[PROBE]\nClass=qcif\n{}\n{SCREENSIZE=SVGA}\n[PROBE]\nClass=svga\n{}\n");
    auto r = p.run({"--panel", "1000x500"});
    ASSERT_EQ(r.status, 0) << r.output;
    // 1000 x 500 is 500000, and 524288 is 1024 x 512. The space after svga ends the value, so a
    // longer class name would not match.
    EXPECT_TRUE(contains(p.log(), "area=500000 areaq=524288 class=svga ")) << p.log();
}

TEST(DisplayFacts, TheConditionComparesTheExactArea) {
    // 641 x 479 is VGA by its exact area (307039) but SVGA once rounded to common sizes (768 x 480).
    ProbePackage p;
    // Both sections set Class, so the log names whichever condition held, and a wrong choice shows
    // up as svga.
    p.file("app.ubr", "{SCREENSIZE=VGA}\n[PROBE]\nClass=vga\n{}\n{SCREENSIZE=SVGA}\n[PROBE]\nClass=svga\n{}\n");
    auto r = p.run({"--panel", "641x479"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(p.log(), "area=307039 areaq=368640 class=vga ")) << p.log();
}

TEST(GameHeapSizes, TheMainThreadsHeapHasItsSettingRoundedUpToFour) {
    // 2000001 is not a multiple of four and goes up to 2000004, as 3000002 goes up to 3000004;
    // 2000004 is one already and must stay as it is. The newline in each expected text ends the
    // number, so extra digits would fail.
    const struct {
        const char *settings;
        const char *expected;
    } cases[] = {
        {"[QOR]\nMemSize0=2000001\n", "heap=0:2000004\n"},
        {"[QOR]\nMemSize=3000002\n", "heap=0:3000004\n"}, // heap 0's other name
        {"[QOR]\nMemSize0=2000004\n", "heap=0:2000004\n"},
    };
    for (const auto &c : cases) {
        ProbePackage p;
        p.file("qor.ubr", c.settings);
        auto r = p.run();
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(contains(p.log(), c.expected)) << c.settings << p.log();
    }
}

struct LockCase {
    const char *setting;
    int expected;
};

class OrientationLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(OrientationLock, ReachesTheRendererOnTheUIThreadAndTheSurface) {
    const LockCase &c = GetParam();
    ProbePackage p;
    p.file("qor.ubr", std::string("[QOR]\nDispFixRot=") + c.setting + "\n");
    auto r = p.run();
    ASSERT_EQ(r.status, 0) << r.output;
    // The lock is checked from two sides: the process output tells what reached the renderer, the
    // log what the application saw.
    EXPECT_TRUE(contains(r.output, "orientation lock " + std::to_string(c.expected) + " on the UI thread")) << r.output;
    // Catches a call from another thread even when a correct one was reported as well.
    EXPECT_FALSE(contains(r.output, "off the UI thread")) << r.output;
    EXPECT_TRUE(contains(p.log(), "lock=" + std::to_string(c.expected) + " ")) << p.log();
}

// A name matches whatever its case, and a number is taken too, as 2 is; the number 3 and an
// unknown word both end as 0.
INSTANTIATE_TEST_SUITE_P(Settings, OrientationLock,
                         ::testing::Values(LockCase{"FixedLandscape", 4}, LockCase{"fixedLANDSCAPE", 4},
                                           LockCase{"2", 2}, LockCase{"Portrait", 1}, LockCase{"3", 0},
                                           LockCase{"sideways", 0}));

// Counts the pixels that differ from the four-colour picture. An unreadable file or a wrong size
// gives -1, so a caller comparing with 0 fails in those cases too.
int wrongQuadrantPixels(const std::string &png, std::uint32_t width, std::uint32_t height) {
    PngImage image;
    if (!readPngRgb(png, &image) || image.width != width || image.height != height)
        return -1;
    const std::array<std::array<int, 3>, 4> quadrant = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    int wrong = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // The lower half adds 2 and the right half adds 1: in a 64 x 48 picture, pixel (40,
            // 30) gives 2 + 1 = 3, white. The order is therefore top left, top right, bottom left,
            // bottom right.
            const auto &want = quadrant[(y >= height / 2) * 2 + (x >= width / 2)];
            const std::uint8_t *got = image.rgb.data() + (y * width + x) * 3;
            // The comparisons join into one bool, so a pixel counts once however many channels
            // differ.
            wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
        }
    return wrong;
}

// Picks the PNG whose path sorts last, which is the latest frame only as long as frame names sort
// in the order they are written. A missing directory or one without PNGs gives an empty string.
std::string lastPng(const std::string &dir) {
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().extension() == ".png")
                files.push_back(e.path());
    // Directory iteration has no specified order, so back() means nothing without the sort.
    std::sort(files.begin(), files.end());
    return files.empty() ? std::string() : files.back().string();
}

// Both settings must show the same picture; only the separate= value in the log tells the two runs
// apart.
TEST(DoubleBuffer, TheApplicationDrawsIntoItsOwnBufferAndTheFrameStillShows) {
    for (bool doubleBuffer : {false, true}) {
        ProbePackage p;
        p.file("qor.ubr", std::string("[QOR]\nDoubleBuffer=") + (doubleBuffer ? "1" : "0") + "\n");
        auto r = p.run({"--panel", "64x48", "--frames", p.framesDir()});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(contains(p.log(), std::string("separate=") + (doubleBuffer ? "1" : "0"))) << p.log();
        std::string png = lastPng(p.framesDir());
        ASSERT_FALSE(png.empty()) << r.output;
        EXPECT_EQ(wrongQuadrantPixels(png, 64, 48), 0) << doubleBuffer;
    }
}

TEST(SurfaceSettings, AQueuedBinarysAppendedTextAppliesToItsRun) {
    ProbePackage p("surfaceprobe_requeue.qbx");
    auto r = p.run();
    ASSERT_EQ(r.status, 0) << r.output;
    // One line is expected for each run. This has to be an ASSERT because the checks below split
    // the log at its first newline and take the rest as the second run.
    const std::string log = p.log();
    // The first run has no settings; the second gets the appended DispFixRot=2 and DoubleBuffer=1.
    ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_TRUE(contains(log.substr(0, log.find('\n')), "lock=0 ")) << log;
    EXPECT_TRUE(contains(log.substr(0, log.find('\n')), "separate=0")) << log;
    EXPECT_TRUE(contains(log.substr(log.find('\n') + 1), "lock=2 ")) << log;
    EXPECT_TRUE(contains(log.substr(log.find('\n') + 1), "separate=1")) << log;
    EXPECT_TRUE(contains(r.output, "orientation lock 2 on the UI thread")) << r.output;
}

} // namespace
