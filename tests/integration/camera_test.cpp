// The camera and camera capture the real way: qor-run --services with a script, a package whose application
// streams the scripted camera's colour bars into its surface and takes pictures. The written frames show the
// bars as converted here; the report, the captured bytes and the services log show the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/camera_frames.h"
#include "support/process.h"
#include "support/text_file.h"
#include "tests/support/png_read.h"

namespace {

namespace fs = std::filesystem;

// Runs a packaged application under qor-run with a scripted camera and picture capture, then
// judges it from what the run leaves behind. Each package is put together by cameraPackage, and
// the script written beside it decides which services exist and how they answer. After the run the
// tests read the report in the local folder, the services log and, for the bars, the PNG frames
// found by pngs. Those frames are checked pixel by pixel against referencePixel, which does its
// own conversion of the NV12 bars. Bad scripts are judged by exit status and message alone.
std::string cameraPackage(const testsupport::TempDir &dir) {
    fs::path pkg = dir.sub("package");
    fs::path hello = fs::path(QOR_BUILD_DIR) / "samples/hello/package";
    for (const char *file : {"qor.ubr", "app.ubr", "qorSurface_vertexshader.cso", "qorSurface_pixelshader.cso"})
        fs::copy_file(hello / file, pkg / file);
    fs::copy_file(fs::path(QOR_BUILD_DIR) / "tests/apps/camera.qbx", pkg / "camera.qbx");
    return pkg.string();
}

using testsupport::readText;
using testsupport::writeText;

// A folder that was never made gives an empty list instead of an exception from the iterator, so a
// caller has to check for empty before looping. The sort is there because directory iteration has
// no set order.
std::vector<fs::path> pngs(const std::string &dir) {
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().extension() == ".png")
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// NV12 to RGB565 as written down for this test: BT.601 video range in 10-bit fixed point, the chroma pair at
// the even column, each channel cut to 0-255, then the top 5, 6 and 5 bits.
uint16_t referencePixel(const std::vector<uint8_t> &nv12, int32_t w, int32_t h, int32_t x, int32_t y) {
    // Luma below 16 counts as black. 1192/1024 is about 1.164, which stretches the video range:
    // luma 235 gives 219 * 1192 = 261048, and the shift by 10 makes that 254.
    const int c = std::max(nv12[size_t(y) * w + x] - 16, 0) * 1192;
    // The chroma plane follows the w * h luma bytes, and one row of it serves two rows of pixels.
    // At 64x48, pixel (5, 3) reads its pair at 3072 + 64 + 4 = 3140, the same pair as pixel (4,
    // 2).
    const uint8_t *pair = nv12.data() + size_t(w) * h + size_t(y / 2) * w + (x & ~1);
    const int u = pair[0] - 128, v = pair[1] - 128;
    // Negative sums go to 0 before the shift, and the upper limit is applied after it: luma 255
    // with neutral chroma comes to 278 and is cut to 255.
    auto clamp = [](int value) { return value < 0 ? 0 : std::min(value >> 10, 255); };
    const int r = clamp(c + 1634 * v), g = clamp(c - 400 * u - 833 * v), b = clamp(c + 2066 * u);
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

TEST(CameraRun, ScriptedBarsReachTheFramesAndPicturesReachTheApplication) {
    testsupport::TempDir dir;
    const std::string frames = dir.path() + "/frames";
    const std::string local = dir.sub("local");
    const std::string script = dir.path() + "/services.txt";
    const std::string log = dir.path() + "/services.log";
    // The picture has a zero byte inside, so its length must come from the array: a string built
    // from the bare pointer would end at that byte. Less the closing terminator it is 17 bytes,
    // the length that the report and the log must both show.
    static const char kPicture[] = "\xFF\xD8 a picture \x00\x01\xFF\xD9";
    const std::string picture(kPicture, sizeof kPicture - 1);
    writeText(dir.path() + "/picture.bin", picture);
    writeText(script, "# the camera has NV12 only: the application's 'any' is converted\n"
                      "camera types 4098\n"
                      "camera bars NV12 64x48 fps=100\n"
                      "capture file \"ram://pictures/one.jpg\"\n"
                      "capture bytes picture.bin\n");
    // The panel has the size of the camera's frame, so a pixel of a written PNG can be compared
    // with the camera pixel at the same place without scaling.
    auto r = testsupport::runQorRun({"--package", cameraPackage(dir), "--local", local, "--timeout", "60", "--panel",
                                     "64x48", "--frames", frames, "--services", script, "--services-log", log});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("registered scripted service camera"), std::string::npos) << r.output;

    // The report is compared whole, so an added, missing or reordered line fails too. The pitch of
    // 128 is 64 pixels of two bytes each, which shows that the application got converted RGB565
    // and not the camera's NV12 with its stride of 64.
    EXPECT_EQ(readText(local + "/camera.txt"),
              "camera start=0 shown=3 type=43981 width=64 height=48 pitch=128 stop=0 error=0\n"
              "capture file=0 path=ram://pictures/one.jpg buffer=0 format=2 length=17 release=0 error=0\n"
              "release null=1 error=1, no data=1 error=1\n");
    EXPECT_EQ(readText(local + "/capture.bin"), picture);

    const std::string logged = readText(log);
    // Each log line is looked for on its own, so their order is not checked. The frame's 4608
    // bytes are 64 * 48 of luma and half as many of chroma.
    EXPECT_NE(logged.find("camera IsPixelTypeSupported 1058 -> false\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("camera Start 0 4098 1 -> true\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("camera OnFrame NV12 64x48 stride=64 length=4608 -> ok\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("camera Stop -> true\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("capture CaptureToFile 1 -> true ram://pictures/one.jpg\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("capture CaptureToBytes 2 -> true 17 bytes\n"), std::string::npos) << logged;

    const frontend::CameraFrameLayout layout{4098, 64, 48, 0};
    // The source picture comes from the frontend's own bar generator, but its conversion to RGB565
    // is this test's, so an error in the product's conversion can't hide in the expected values.
    const std::vector<uint8_t> bars = frontend::cameraBars(layout);
    const auto files = pngs(frames);
    // Without this check a run that wrote no frames would pass, as the loop below would have
    // nothing to compare.
    ASSERT_FALSE(files.empty()) << r.output;
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.string());
        PngImage image;
        ASSERT_TRUE(readPngRgb(file.string(), &image));
        ASSERT_EQ(image.width, 64u);
        ASSERT_EQ(image.height, 48u);
        // Compared as RGB565: how the display widens 5 and 6 bits to 8 is the presenter's business.
        int wrong = 0;
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                const uint8_t *got = image.rgb.data() + (size_t(y) * 64 + x) * 3;
                // Keeping only the top bits gives the same value whether the low bits were filled
                // or left at zero: a full 5-bit channel widened to 255 or to 248 is 31 again.
                const uint16_t shown = static_cast<uint16_t>((got[0] >> 3) << 11 | (got[1] >> 2) << 5 | (got[2] >> 3));
                wrong += shown != referencePixel(bars, 64, 48, x, y);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(CameraRun, AServiceTheScriptDoesNotNameStaysUnregistered) {
    testsupport::TempDir dir;
    const std::string local = dir.sub("local");
    const std::string script = dir.path() + "/services.txt";
    // Only the capture service is named, so the application must find no camera and still finish
    // with status 0. The last report line is the same as in the run where captures worked: those
    // release results don't depend on a capture having succeeded.
    writeText(script, "capture fails 1\n");
    auto r = testsupport::runQorRun(
        {"--package", cameraPackage(dir), "--local", local, "--timeout", "60", "--services", script});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readText(local + "/camera.txt"),
              "camera=unavailable\n"
              "capture file=1 path= buffer=1 format=-1 length=-1 release=-1 error=1001\n"
              "release null=1 error=1, no data=1 error=1\n");
}

TEST(CameraRun, ABadScriptStopsTheRunBeforeTheLoaderStarts) {
    testsupport::TempDir dir;
    const struct {
        const char *script;
        const char *message;
    } cases[] = {
        {"camera types 4098\ncamera bogus 1\n", "services.txt:2: unknown camera command"},
        {"microwave on\n", "services.txt:1: unknown service \"microwave\""},
        {"capture bytes missing.bin\n", "missing.bin: no such file"},
        {"camera frames NV12 4x4 none.raw\n", "none.raw: no such file"},
        {"camera fail Explode\n", "camera has no method Explode"},
        {"sleep soon\n", "usage: sleep MS"},
        {"camera start \"true\n", "unterminated quote"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        const std::string script = dir.path() + "/services.txt";
        writeText(script, c.script);
        auto r = testsupport::runQorRun(
            {"--package", cameraPackage(dir), "--local", dir.sub("local"), "--timeout", "60", "--services", script});
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("loader started"), std::string::npos) << r.output;
        // The next case builds the package again in the same place, and copy_file throws when its
        // target already exists.
        fs::remove_all(dir.path() + "/package");
    }
    // A script path that names no file, and a log asked for without a script, must end with status
    // 2 as well.
    auto missing = testsupport::runQorRun({"--services", dir.path() + "/none.txt"});
    EXPECT_EQ(missing.status, 2) << missing.output;
    auto logOnly = testsupport::runQorRun({"--services-log", dir.path() + "/log.txt"});
    EXPECT_EQ(logOnly.status, 2) << logOnly.output;
}

} // namespace
