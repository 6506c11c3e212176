// The bounded read of regular files: what each kind of path answers (a file, a folder, a FIFO without a writer, a
// device, a socket, links, a missing file), whole reads against the limit and reads of a file's start.
#include "platform/system/regular_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using rt::system::FileRead;
using rt::system::ReadExtent;
using rt::system::readRegularFile;

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the bytes are in the file when this
// returns.
void writeFile(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class RegularFileRead : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(path("five"), "12345");
        writeFile(path("six"), "123456");
        writeFile(path("empty"), "");
        fs::create_directory(path("folder"));
        // Nobody ever opens the writing end, so an ordinary blocking open for reading would hang
        // the test here.
        ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0) << std::strerror(errno);
        fs::create_symlink(path("five"), path("link-to-file"));
        fs::create_symlink(path("folder"), path("link-to-folder"));
        // The target is never created, so this link leads nowhere.
        fs::create_symlink(path("gone"), path("dangling"));
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = path("socket");
        // A Unix socket's path must fit a small fixed array together with its terminating NUL, so
        // a long temporary folder fails here instead of overrunning the copy below.
        ASSERT_LT(name.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
        // Binding is what creates the socket's entry in the folder. The descriptor stays open
        // until TearDown.
        ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << std::strerror(errno);
    }
    void TearDown() override {
        // The descriptor is still -1 if SetUp stopped before the socket was made.
        if (socket_ >= 0)
            ::close(socket_);
    }
    std::string path(const std::string &name) const { return dir_.path() + "/" + name; }

    testsupport::TempDir dir_;
    int socket_ = -1;
};

TEST_F(RegularFileRead, EachKindOfPathAnswersAtOnce) {
    // The limit is inclusive: five bytes pass a limit of 5. Six bytes are TooLarge as a whole,
    // while a read of the start gives the first five. Links are followed, so the answer is that of
    // the target, and a dangling link counts as Missing.
    struct Row {
        std::string path;
        uint64_t limit;
        ReadExtent extent;
        FileRead answer;
        std::string bytes; // when read
        int error;         // the errno given back
    } rows[] = {
        {path("five"), 5, ReadExtent::Whole, FileRead::Ok, "12345", 0},
        {path("six"), 5, ReadExtent::Whole, FileRead::TooLarge, "", 0},
        {path("six"), 5, ReadExtent::Start, FileRead::Ok, "12345", 0},
        {path("five"), 0, ReadExtent::Start, FileRead::Ok, "", 0},
        {path("empty"), 5, ReadExtent::Whole, FileRead::Ok, "", 0},
        {path("link-to-file"), 5, ReadExtent::Whole, FileRead::Ok, "12345", 0},
        {path("folder"), 5, ReadExtent::Whole, FileRead::NotRegular, "", 0},
        {path("link-to-folder"), 5, ReadExtent::Start, FileRead::NotRegular, "", 0},
        {path("fifo"), 5, ReadExtent::Whole, FileRead::NotRegular, "", 0},
        {path("fifo"), 5, ReadExtent::Start, FileRead::NotRegular, "", 0},
        {path("socket"), 5, ReadExtent::Whole, FileRead::NotRegular, "", 0},
        {"/dev/zero", 5, ReadExtent::Whole, FileRead::NotRegular, "", 0},
        {"/dev/zero", 5, ReadExtent::Start, FileRead::NotRegular, "", 0},
        {"/dev/null", 5, ReadExtent::Whole, FileRead::NotRegular, "", 0},
        {path("none"), 5, ReadExtent::Whole, FileRead::Missing, "", ENOENT},
        {path("dangling"), 5, ReadExtent::Whole, FileRead::Missing, "", ENOENT},
        {path("five") + "/inside", 5, ReadExtent::Whole, FileRead::Missing, "", ENOTDIR},
        {"", 5, ReadExtent::Whole, FileRead::Missing, "", ENOENT},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path + (row.extent == ReadExtent::Whole ? " whole" : " start") + " limit " +
                     std::to_string(row.limit));
        // Both outputs start with stale values, so a read must overwrite the text even when it
        // fails, and set the error to 0 when there is no errno to give.
        std::string text = "left over";
        int error = -1;
        EXPECT_EQ(readRegularFile(row.path, row.limit, row.extent, &text, &error), row.answer);
        EXPECT_EQ(text, row.bytes);
        EXPECT_EQ(error, row.error);
        // The same row goes through the byte vector form, called without the optional error
        // pointer.
        std::vector<uint8_t> bytes = {1, 2, 3};
        EXPECT_EQ(readRegularFile(row.path, row.limit, row.extent, &bytes), row.answer);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), row.bytes);
    }
}

TEST_F(RegularFileRead, AFileWhoseSizeTheSystemDoesNotKnowIsReadToItsEnd) {
    // The files of /proc are regular and say they are empty.
    struct stat info {};
    ASSERT_EQ(::stat("/proc/self/status", &info), 0);
    // Makes sure the premise holds: a reader that went by the reported size would return nothing
    // for this file.
    ASSERT_EQ(info.st_size, 0);
    std::string text;
    // The limit of 1 MiB is far above what this file holds, so the read ends at the end of the
    // data and not at the limit.
    ASSERT_EQ(readRegularFile("/proc/self/status", 1 << 20, ReadExtent::Whole, &text), FileRead::Ok);
    EXPECT_EQ(text.rfind("Name:", 0), 0u) << text;
    // The reported size of 0 is below the limit, so going over it can only be noticed while
    // reading. The text of the earlier read must be cleared as well.
    EXPECT_EQ(readRegularFile("/proc/self/status", 4, ReadExtent::Whole, &text), FileRead::TooLarge);
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(readRegularFile("/proc/self/status", 4, ReadExtent::Start, &text), FileRead::Ok);
    EXPECT_EQ(text, "Name");
}

TEST_F(RegularFileRead, AHugeFileIsRefusedWithoutBeingRead) {
    // Sparse: the size is there, the blocks are not.
    const std::string huge = path("huge");
    writeFile(huge, "");
    // Grows the empty file to 1 GiB without writing data, so the test needs neither the disk space
    // nor the time.
    fs::resize_file(huge, uint64_t(1) << 30);
    std::vector<uint8_t> bytes;
    // The limit is 256 MiB, a quarter of the file's size.
    EXPECT_EQ(readRegularFile(huge, uint64_t(256) << 20, ReadExtent::Whole, &bytes), FileRead::TooLarge);
    EXPECT_TRUE(bytes.empty());
    // Reading the start is allowed whatever the full size, and the unwritten part of a sparse file
    // reads as zeros.
    ASSERT_EQ(readRegularFile(huge, 4096, ReadExtent::Start, &bytes), FileRead::Ok);
    EXPECT_EQ(bytes, std::vector<uint8_t>(4096, 0));
}

} // namespace
