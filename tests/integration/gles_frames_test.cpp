// OpenGL ES applications through qor-run with the package's GL libraries over Mesa: the frames their swaps put on the
// panel reach --frames as PNG, show the picture drawn, and match the Direct3D frame of the same picture at the same
// rotation; the pause raises the GL callbacks the configuration asks for.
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

// A package with the display's shader files, the package's GL libraries, one application and its configuration.
class GLPackage {
public:
    GLPackage(const std::string &app, const std::string &appText)
        : pkg_(dir_.sub("package")), local_(dir_.sub("local")) {
        // The shader files come from the hello sample's package, but its configuration does not:
        // both .ubr files are written below, so a case's settings are the ones it passes in.
        const fs::path hello = fs::path(QOR_BUILD_DIR) / "samples/hello/package";
        for (const char *file : {"qorSurface_vertexshader.cso", "qorSurface_pixelshader.cso"})
            fs::copy_file(hello / file, fs::path(pkg_) / file);
        for (const char *lib : {"libEGL.dll", "libGLESv2.dll", "libGLESv1_CM.dll"})
            fs::copy_file(fs::path(QOR_BUILD_DIR) / "gles" / lib, fs::path(pkg_) / lib);
        fs::copy_file(fs::path(QOR_BUILD_DIR) / "tests/apps" / app, fs::path(pkg_) / app);
        // Each stream is a temporary that closes at the end of its statement, so the text is on
        // disk before run() starts the process.
        std::ofstream(pkg_ + "/qor.ubr") << "[QOR]\n";
        // appText lands inside the [QOR] section, so it has to be complete KEY=VALUE lines, each
        // with its own line end. Empty text leaves a section without settings.
        std::ofstream(pkg_ + "/app.ubr") << "[QOR]\n" << appText;
    }
    testsupport::ProcessResult run(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--package", pkg_,  "--local",  local_,
                                         "--timeout", "120", "--frames", frames()};
        // The caller's options follow the fixed ones. Package, local folder, time-out and frames
        // directory are already given and need not be repeated.
        args.insert(args.end(), extra.begin(), extra.end());
        return testsupport::runQorRun(args);
    }
    std::string frames() const { return dir_.path() + "/frames"; }
    // If the application wrote no report, the stream fails to open and the result is an empty
    // string, which then fails the caller's comparison.
    std::string report() const {
        std::ifstream in(local_ + "/gl.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The last frame written.
    bool lastFrame(PngImage *image) const {
        std::vector<fs::path> files;
        if (fs::is_directory(frames()))
            for (const auto &e : fs::directory_iterator(frames()))
                if (e.path().extension() == ".png")
                    files.push_back(e.path());
        // Frame names carry a zero-padded number, as in frame-000001.png, so path order is also
        // number order.
        std::sort(files.begin(), files.end());
        // The emptiness test must come first, since back() on an empty vector is undefined. No
        // frames and an unreadable last frame both return false.
        return !files.empty() && readPngRgb(files.back().string(), image);
    }

private:
    // Members are initialised in declaration order, and the two paths below are made from dir_, so
    // it has to stay first.
    testsupport::TempDir dir_;
    std::string pkg_, local_;
};

// One run of the parameterised test. The name becomes the end of the test's name, so it must be
// unique and hold just letters, digits or underscores.
struct FrameCase {
    const char *name;
    const char *app;
    const char *settings;
    const char *rotation;
    const char *expectedReport;
};

// The turned cases expect the same report as the upright ones: the application still sees 64x48,
// and the rotation shows up in the written frame alone.
const FrameCase kFrameCases[] = {
    {"Gles20", "gles2.qbx", "", "0", "egl=0x104 gles=0x200 swaps=3 size=64x48 pause=-\n"},
    {"Gles20Turned", "gles2.qbx", "", "90", "egl=0x104 gles=0x200 swaps=3 size=64x48 pause=-\n"},
    {"Gles11", "gles1.qbx", "SysGlesVersion=1\nSimulGles1Lib1=libEGL.dll\nSimulGles1Lib2=libGLESv1_CM.dll\n", "0",
     "egl=0x104 gles=0x101 swaps=3 size=64x48 pause=-\n"},
    {"Gles11Turned", "gles1.qbx", "SysGlesVersion=1\nSimulGles1Lib1=libEGL.dll\nSimulGles1Lib2=libGLESv1_CM.dll\n",
     "90", "egl=0x104 gles=0x101 swaps=3 size=64x48 pause=-\n"},
};

class GLFrames : public ::testing::TestWithParam<FrameCase> {};

} // namespace

TEST_P(GLFrames, TheSwapsReachThePanelAsTheDirect3DFrameOfThePicture) {
    const FrameCase &c = GetParam();
    GLPackage gl(c.app, c.settings);
    auto r = gl.run({"--panel", "64x48", "--rotation", c.rotation});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(gl.report(), c.expectedReport);
    // One frame for each of the three swaps in the expected report.
    EXPECT_NE(r.output.find("3 frame(s) written to"), std::string::npos) << r.output;
    PngImage frame;
    ASSERT_TRUE(gl.lastFrame(&frame)) << r.output;
    ASSERT_EQ(frame.width, 64u);
    ASSERT_EQ(frame.height, 48u);

    // The same picture shown through the Direct3D presenter at the same rotation.
    GLPackage d3d("frames.qbx", "");
    // This package has its own temporary directory, so its frames cannot mix with those of the GL
    // run.
    auto rd = d3d.run({"--panel", "64x48", "--rotation", c.rotation});
    ASSERT_EQ(rd.status, 0) << rd.output;
    PngImage reference;
    ASSERT_TRUE(d3d.lastFrame(&reference));
    // The loop below indexes both images by the size of the first, so a difference in size has to
    // stop the test here.
    ASSERT_EQ(reference.width, frame.width);
    ASSERT_EQ(reference.height, frame.height);
    // This counts colour bytes, not pixels: one wrong pixel adds up to three.
    size_t differing = 0;
    for (size_t i = 0; i < frame.rgb.size(); ++i)
        differing += frame.rgb[i] != reference.rgb[i];
    EXPECT_EQ(differing, 0u);

    // The rotation is a C string. Without the std::string the comparison would be between
    // addresses.
    if (std::string(c.rotation) == "0") {
        // Upright: the quadrants where they were drawn.
        const std::array<std::array<int, 3>, 4> quadrant = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
        int wrong = 0;
        for (uint32_t y = 0; y < frame.height; ++y)
            for (uint32_t x = 0; x < frame.width; ++x) {
                // Same row-then-column index as the table's order: (40, 30) gives 1 * 2 + 1 = 3,
                // white.
                const auto &want = quadrant[(y >= 24) * 2 + (x >= 32)];
                const uint8_t *got = frame.rgb.data() + (y * frame.width + x) * 3;
                wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
            }
        EXPECT_EQ(wrong, 0);
    } else {
        // A quarter turn counter-clockwise: the picture's right half shows on top, its top half on the left.
        const struct {
            uint32_t x, y;
            std::array<int, 3> rgb;
        } kTurned[] = {{16, 12, {0, 255, 0}}, {48, 12, {255, 255, 255}}, {16, 36, {255, 0, 0}}, {48, 36, {0, 0, 255}}};
        // Each point is the centre of a quadrant, away from the edges between colours. Green,
        // drawn at the top right, is expected at (16, 12) in the top left, and red moves from the
        // top left to (16, 36) in the bottom left.
        for (const auto &t : kTurned) {
            const uint8_t *got = frame.rgb.data() + (t.y * frame.width + t.x) * 3;
            // The outer parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            EXPECT_EQ((std::array<int, 3>{got[0], got[1], got[2]}), t.rgb) << t.x << "," << t.y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GL, GLFrames, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

// The other reports in these tests end in pause=-, while this setting together with a suspend
// during the run has to give pause=sr. Just the end of the line is compared, so the swap count is
// left open.
TEST(GLPause, TheGLCallbacksComeAroundThePauseWhenTheConfigurationAsks) {
    GLPackage gl("glespause.qbx", "SysGlesSuspendWithApp=1\n");
    auto r = gl.run({"--panel", "32x32", "--frames-max", "1", "--suspend-after", "300", "--suspend-for", "200"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string report = gl.report();
    EXPECT_NE(report.find(" pause=sr\n"), std::string::npos) << report;
}

TEST(GLLibraries, AQueuedBinaryFindsThemLoadedAgain) {
    GLPackage gl("glesqueue.qbx", "");
    auto r = gl.run({"--panel", "32x32"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string line = "egl=0x104 gles=0x200 swaps=3 size=32x32 pause=-\n";
    // The report must hold the same line twice, one for each run of the binary. The second line
    // shows that EGL and GLES answered again with the same versions, and the six frames below are
    // three swaps from each run.
    EXPECT_EQ(gl.report(), line + line);
    EXPECT_NE(r.output.find("6 frame(s) written to"), std::string::npos) << r.output;
}

// The package still contains the real GL libraries, but the settings name a file that is not in
// it. The application has to notice that EGL is absent, report it and still end with status 0.
TEST(GLLibraries, WithoutThemTheGLEntriesAnswerZero) {
    GLPackage gl("gles2.qbx", "SimulGles2Lib1=missing.dll\nSimulGles2Lib2=missing.dll\n");
    auto r = gl.run({"--panel", "32x32"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(gl.report(), "no EGL\n");
}

TEST(GLSample, TheTrianglesFramesOpenAsPng) {
    testsupport::TempDir dir;
    const std::string frames = dir.path() + "/frames";
    auto r = testsupport::runQorRun({"--package", std::string(QOR_BUILD_DIR) + "/samples/gles/package", "--local",
                                     dir.sub("local"), "--timeout", "120", "--panel", "80x60", "--frames", frames,
                                     "--frames-max", "2"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("2 frame(s) written to"), std::string::npos) << r.output;
    PngImage image;
    // This must stop the test on failure, because the pixel pointers below read from the image.
    ASSERT_TRUE(readPngRgb(frames + "/frame-000001.png", &image)) << r.output;
    EXPECT_EQ(image.width, 80u);
    EXPECT_EQ(image.height, 60u);
    // The dark blue background at a corner, and something else (the triangle) in the middle.
    const uint8_t *corner = image.rgb.data();
    // Row 30, column 40 of an 80-pixel-wide image: (30 * 80 + 40) * 3 = byte 7320.
    const uint8_t *middle = image.rgb.data() + (30 * 80 + 40) * 3;
    // The background is checked loosely, as low red with more blue than red, so its exact shade
    // can change without breaking the test.
    EXPECT_LT(corner[0], 64);
    EXPECT_GT(corner[2], corner[0]);
    // The pixels are copied into vectors so that their values are compared, not the two pointers.
    EXPECT_NE(std::vector<uint8_t>(corner, corner + 3), std::vector<uint8_t>(middle, middle + 3));
}
