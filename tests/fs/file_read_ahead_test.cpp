// Small reads through the file entries on ram://, where the native file handle under the shared cache reads
// ahead: mixed with writes, seeks, size queries, and the host's appends and truncation, every byte read is
// the byte the file holds at that place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "fs/file_handles.h"
#include "fs/file_path_entries.h"
#include "support/vfs_fixture.h"

namespace {

using vfs_test::VfsFixture;

constexpr size_t kFileSize = 150 * 1024;

// Since 13 * i alone would repeat every 256 bytes, i / 509 shifts the values by one more after
// each 509 bytes. At 509 the byte is 218 and not 217, so data taken from a wrong block of the file
// is noticed.
std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    return s;
}

// The members are public because the steps below are plain functions that move the handle and the
// expected position at_ themselves. Whatever a step does, both have to agree when it returns.
class FileReadAhead : public VfsFixture {
public:
    void SetUp() override {
        VfsFixture::SetUp();
        mountRoots();
        writeFile(localPath("data.bin"), pattern(kFileSize));
        // If this open fails, handle_ stays 0. TearDown still runs then and skips the close.
        handle_ = qorFileOpen("ram://data.bin", "r+b");
        ASSERT_NE(handle_, 0);
    }
    void TearDown() override {
        if (handle_ != 0)
            qorFileClose(handle_);
        VfsFixture::TearDown();
    }

    // What the file holds, read by the host.
    std::string onDisk(size_t from, size_t count) const {
        std::string s(count, '\0');
        const int fd = hostFd();
        // The host reads through a descriptor of its own at an absolute place, so it neither moves
        // the tested handle nor uses its buffers. Near the end the string is shorter than count,
        // and a failed open or read gives an empty one.
        const ssize_t n = fd < 0 ? -1 : ::pread(fd, s.data(), count, static_cast<off_t>(from));
        if (fd >= 0)
            ::close(fd);
        s.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return s;
    }
    // A fatal failure leaves only this method, so callers that must stop wrap it in
    // ASSERT_NO_FATAL_FAILURE. The position at_ moves only after the bytes have matched.
    void readAndCheck(size_t count) {
        std::string got(count, '\0');
        const int32_t n = qorFileRead(got.data(), 1, static_cast<int32_t>(count), handle_);
        ASSERT_GE(n, 0);
        got.resize(static_cast<size_t>(n));
        ASSERT_EQ(qorFileTell(handle_), static_cast<int32_t>(at_ + got.size()));
        // The host is asked for the full count, not for the number of bytes received. A read that
        // stops early while the file holds more therefore fails, and a short read at the end
        // passes.
        ASSERT_EQ(got, onDisk(at_, count)) << "at " << at_ << ", " << count << " bytes";
        at_ += got.size();
    }
    // The new place is taken from the handle, since origins 1 and 2 are relative: 70000 from the
    // current place after the first 8000 bytes gives 78000, and -700 from the end gives 152900.
    // The reads that follow show whether the data really comes from there.
    void seekTo(int32_t offset, int32_t origin) {
        ASSERT_EQ(qorFileSeek(handle_, offset, origin), 0);
        at_ = static_cast<size_t>(qorFileTell(handle_));
    }
    // Each call opens a new descriptor, which the caller has to close.
    int hostFd() const { return ::open(localPath("data.bin").c_str(), O_RDWR | O_CLOEXEC); }

    int32_t handle_ = 0;
    size_t at_ = 0;
};

struct Step {
    const char *name;
    std::function<void(FileReadAhead &)> change;
};

class FileReadAheadSteps : public FileReadAhead, public ::testing::WithParamInterface<Step> {};

// The 80 reads of 100 bytes bring the position to 8000, so the change comes in the middle of
// reading ahead. Mixing in a read of 3000 at every eleventh turn then varies the sizes up to the
// end. About 430 turns cover the whole file, and the limit of 2000 only stops a run that makes no
// progress.
TEST_P(FileReadAheadSteps, ReadsAreWhatTheFileHolds) {
    for (int i = 0; i < 80; ++i)
        ASSERT_NO_FATAL_FAILURE(readAndCheck(100));
    ASSERT_NO_FATAL_FAILURE(GetParam().change(*this));
    for (int i = 0; i < 2000 && !onDisk(at_, 1).empty(); ++i)
        ASSERT_NO_FATAL_FAILURE(readAndCheck(i % 11 == 0 ? 3000 : 100));
    EXPECT_TRUE(onDisk(at_, 1).empty()) << "the reads ended before the file did";
    char c;
    EXPECT_EQ(qorFileRead(&c, 1, 1, handle_), 0);
    EXPECT_EQ(qorFileEOF(handle_), 1);
}

const Step kSteps[] = {
    {"SmallWrite",
     [](FileReadAhead &t) {
         ASSERT_EQ(qorFileWrite("small", 1, 5, t.handle_), 5);
         // Without the flush the five bytes could still be in the cache, where the host's read
         // cannot see them.
         ASSERT_EQ(qorFileFlush(t.handle_), 0); // the shared cache gives the bytes to the file
         ASSERT_EQ(t.onDisk(t.at_, 5), "small");
         t.at_ += 5;
     }},
    {"LargeWrite",
     [](FileReadAhead &t) {
         const std::string big(5000, 'L');
         // No flush follows this write. The next check compares with the file itself, so the 5000
         // bytes have to be there by then, and reading has to go on behind them.
         ASSERT_EQ(qorFileWrite(big.data(), 1, static_cast<int32_t>(big.size()), t.handle_),
                   static_cast<int32_t>(big.size()));
         t.at_ += big.size();
     }},
    {"SeekBack", [](FileReadAhead &t) { t.seekTo(123, 0); }},
    {"SeekAhead", [](FileReadAhead &t) { t.seekTo(70000, 1); }},
    {"SeekFromTheEnd", [](FileReadAhead &t) { t.seekTo(-700, 2); }},
    {"SizeQuery", [](FileReadAhead &t) { ASSERT_EQ(qorFileGetSize(t.handle_), static_cast<int32_t>(kFileSize)); }},
    {"HostTruncatesAndTheSizeIsSeen",
     [](FileReadAhead &t) {
         int fd = t.hostFd();
         ASSERT_GE(fd, 0);
         // With the position at 8000 the file now ends at 8037. Bytes read ahead beyond that place
         // no longer exist, and after the size query the next read of 3000 has to return just 37.
         ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(t.at_ + 37)), 0);
         ::close(fd);
         ASSERT_EQ(qorFileGetSize(t.handle_), static_cast<int32_t>(t.at_ + 37));
     }},
    {"HostAppendsAfterTheEndWasRead",
     [](FileReadAhead &t) {
         // Stops 250 bytes before the end and asks for 1000, so the read comes up short and the
         // next one returns 0. The end must not be remembered: the 14 bytes appended afterwards
         // have to be delivered.
         t.seekTo(-250, 2);
         t.readAndCheck(1000);
         char c;
         ASSERT_EQ(qorFileRead(&c, 1, 1, t.handle_), 0) << "at the end";
         int fd = t.hostFd();
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "appended later", 14, static_cast<off_t>(kFileSize)), 14);
         ::close(fd);
     }},
    {"CutThroughTheEntries",
     [](FileReadAhead &t) {
         // Truncating needs the file to itself: the handle goes, the cut is made, a new handle reads on.
         ASSERT_EQ(qorFileClose(t.handle_), 0);
         ASSERT_EQ(qorFileTruncate("ram://data.bin", static_cast<int32_t>(t.at_ + 300)), 0);
         t.handle_ = qorFileOpen("ram://data.bin", "r+b");
         ASSERT_NE(t.handle_, 0);
         // The new handle starts at the beginning of the file, while at_ is still the old place.
         // The seek joins them again, with 300 bytes left to read.
         t.seekTo(static_cast<int32_t>(t.at_), 0);
     }},
};

// The step's name becomes part of the test's name, so it has to be unique and may contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Changes, FileReadAheadSteps, ::testing::ValuesIn(kSteps),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
