// The front end's reader of the files it is given: each kind's size limit, the messages a user sees for what is
// not a small regular file, and the look at a file's start that a video of any size gets.
#include "frontend/file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using frontend::FileKind;
using frontend::readFileStart;
using frontend::readFrontEndFile;

namespace fs = std::filesystem;

// Makes a file of the given size that starts with 'x' and is zero from there on. The unnamed
// stream is closed at the end of its statement, before the resize, so no late write can disturb
// the size. Extending a file this way usually takes little disk space, which keeps the large cases
// cheap.
std::string sparseFile(const testsupport::TempDir &dir, const std::string &name, uint64_t size) {
    const std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary).put('x');
    fs::resize_file(path, size);
    return path;
}

TEST(FrontEndFileReader, EachKindReadsUpToItsLimitAndNoFurther) {
    testsupport::TempDir dir;
    // The texts spell the limits out as the messages print them: 16 * 2^20 is 16777216 and 256 *
    // 2^20 is 268435456.
    const struct {
        FileKind kind;
        uint64_t limit;
        const char *text;
    } kinds[] = {
        {FileKind::Script, uint64_t(16) << 20, "16777216"},
        {FileKind::Media, uint64_t(256) << 20, "268435456"},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(frontend::fileLimit(k.kind), k.limit);
        const std::string atLimit = sparseFile(dir, "at-limit", k.limit);
        std::vector<uint8_t> bytes;
        std::string error;
        // The limit itself is still allowed; a single byte more is refused further down.
        ASSERT_TRUE(readFrontEndFile(atLimit, k.kind, &bytes, &error)) << error;
        EXPECT_EQ(bytes.size(), k.limit);
        EXPECT_EQ(bytes[0], 'x');
        // Emptied so that the later check proves the refused read put nothing there.
        bytes = {};
        const std::string over = sparseFile(dir, "over", k.limit + 1);
        EXPECT_FALSE(readFrontEndFile(over, k.kind, &bytes, &error));
        EXPECT_EQ(error, over + ": larger than " + k.text + " bytes");
        EXPECT_TRUE(bytes.empty());
        std::string text;
        // The overload that reads into a string must keep the same limit and give the same
        // message.
        EXPECT_FALSE(readFrontEndFile(over, k.kind, &text, &error));
        EXPECT_EQ(error, over + ": larger than " + k.text + " bytes");
    }
}

TEST(FrontEndFileReader, WhatIsNotASmallRegularFileIsNamedInTheMessage) {
    testsupport::TempDir dir;
    const std::string fifo = dir.path() + "/fifo";
    // A blocking open of a fifo for reading waits for a writer, and none comes here, so a reader
    // that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string script = dir.path() + "/script.txt";
    std::ofstream(script) << "sleep 5\n";
    const struct {
        std::string path;
        std::string error; // empty: read
    } rows[] = {
        {script, ""},
        {dir.path(), dir.path() + ": not a regular file"},
        {fifo, fifo + ": not a regular file"},
        {"/dev/zero", "/dev/zero: not a regular file"},
        {dir.path() + "/none", dir.path() + "/none: no such file"},
    };
    for (const auto &row : rows) {
        // These messages do not depend on the kind, so both kinds go through the same rows.
        for (FileKind kind : {FileKind::Script, FileKind::Media}) {
            SCOPED_TRACE(row.path);
            std::string text, error;
            EXPECT_EQ(readFrontEndFile(row.path, kind, &text, &error), row.error.empty());
            EXPECT_EQ(error, row.error);
            EXPECT_EQ(text, row.error.empty() ? "sleep 5\n" : "");
        }
    }
}

TEST(FrontEndFileReader, TheStartOfAFileOfAnySizeCanBeRead) {
    testsupport::TempDir dir;
    // At 1 GiB this is four times the media limit, so readFrontEndFile would refuse it.
    const std::string video = sparseFile(dir, "long.mp4", uint64_t(1) << 30);
    std::vector<uint8_t> bytes;
    std::string why;
    ASSERT_TRUE(readFileStart(video, 64, &bytes, &why)) << why;
    // Exactly the 64 bytes asked for come back, not the whole file.
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes[0], 'x');
    EXPECT_FALSE(readFileStart(dir.path(), 64, &bytes, &why));
    // The reason comes without the path in front, unlike the messages of readFrontEndFile.
    EXPECT_EQ(why, "not a regular file");
    EXPECT_FALSE(readFileStart(dir.path() + "/none", 64, &bytes, &why));
    EXPECT_EQ(why, "no such file");
}

} // namespace
