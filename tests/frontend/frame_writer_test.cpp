/*
 * Checks how captured frames become PNG files on disk. A helper makes frames with predictable
 * bytes, and a fixture names a directory for each test and removes it afterwards. One test writes
 * a picture and reads it back to compare colours; another runs numbered frames through a started
 * writer and looks at which files exist. The last one feeds in a truncated frame and unusable
 * paths, which must be refused. A writer has to be started before it is given frames, because
 * start() prepares the directory.
 */
#include "frontend/frame_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "tests/support/png_read.h"

namespace {

namespace fs = std::filesystem;

// Neighbouring bytes differ by 31 modulo 256, so swapped channels or shifted pixels show up in a
// comparison. Adding the sequence number gives frames with different numbers different contents.
d3d11host::Frame frame(std::uint64_t sequence, UINT w, UINT h) {
    d3d11host::Frame f;
    f.sequence = sequence;
    f.width = w, f.height = h;
    f.bgra.resize(w * h * 4);
    for (std::size_t i = 0; i < f.bgra.size(); ++i)
        f.bgra[i] = static_cast<std::uint8_t>(i * 31 + sequence);
    return f;
}

class FrameWriterTest : public ::testing::Test {
protected:
    // The process id keeps test processes running side by side out of each other's directory. The
    // directory is only named here; a test or the writer creates it, and removing one that does
    // not exist is no error.
    void SetUp() override { dir = fs::temp_directory_path() / ("qor_frames_" + std::to_string(::getpid())); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(FrameWriterTest, APngHoldsTheFramesColoursInRgbOrder) {
    fs::create_directories(dir);
    auto f = frame(7, 5, 3);
    std::string path = (dir / "one.png").string(), error;
    ASSERT_TRUE(frontend::FrameWriter::writePng(path, f, &error)) << error;
    PngImage image;
    ASSERT_TRUE(readPngRgb(path, &image));
    ASSERT_EQ(image.width, 5u);
    ASSERT_EQ(image.height, 3u);
    // The frame stores B, G, R, A and the image R, G, B, so channel k comes from byte 2 - k of the
    // pixel: red from byte 2, blue from byte 0. Alpha is not compared.
    for (std::size_t p = 0; p < 15; ++p)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(image.rgb[p * 3 + k], f.bgra[p * 4 + 2 - k]) << "pixel " << p;
}

TEST_F(FrameWriterTest, EveryNthFrameUpToTheBound) {
    struct {
        // A max of -1 means no bound and 0 means nothing is written. With every 2 and max 2,
        // frames 1 and 3 are written and the bound then stops 5 and 7.
        int every, max;
        std::vector<std::uint64_t> written; // sequence numbers of 1..7
    } cases[] = {
        {1, -1, {1, 2, 3, 4, 5, 6, 7}},
        {3, -1, {1, 4, 7}},
        {2, 2, {1, 3}},
        {1, 0, {}},
    };
    for (const auto &c : cases) {
        // Removing the directory keeps the last case's files out of this count and leaves start()
        // to create it again.
        fs::remove_all(dir);
        frontend::FrameWriter writer({dir.string(), c.every, c.max});
        std::string error;
        ASSERT_TRUE(writer.start(&error)) << error;
        for (std::uint64_t s = 1; s <= 7; ++s)
            writer.onFrame(frame(s, 2, 2));
        EXPECT_EQ(writer.written(), static_cast<int>(c.written.size()));
        // Counting the files as well catches any written for frames that should have been skipped.
        std::size_t files = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
        EXPECT_EQ(files, c.written.size());
        for (auto s : c.written)
            EXPECT_TRUE(fs::exists(writer.fileName(s))) << s;
    }
}

TEST_F(FrameWriterTest, BadFramesAndDirectoriesAreRefused) {
    fs::create_directories(dir);
    std::string error;
    auto shortFrame = frame(1, 4, 4);
    // A 4x4 frame needs 4 * 4 * 4 = 64 bytes, so 10 cannot cover the size it claims.
    shortFrame.bgra.resize(10);
    EXPECT_FALSE(frontend::FrameWriter::writePng((dir / "a.png").string(), shortFrame, &error));
    // The folder "no" does not exist, and writePng does not create missing folders.
    EXPECT_FALSE(frontend::FrameWriter::writePng((dir / "no" / "a.png").string(), frame(1, 2, 2), &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
    fs::path file = dir / "plain";
    // Leaves an empty regular file where a directory would be needed, so start() cannot create
    // "sub" below it.
    std::fclose(std::fopen(file.c_str(), "w"));
    frontend::FrameWriter writer({(file / "sub").string(), 1, -1});
    EXPECT_FALSE(writer.start(&error));
}

} // namespace
