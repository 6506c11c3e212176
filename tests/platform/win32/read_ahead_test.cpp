// Reads through a file handle that reads ahead stay what the file holds: after writes through the same handle
// and through another one, moves of the position, truncation (through a handle, by an open that truncates,
// and by the host when the handle sees the size) and data appended by the host. Each case reads a little,
// changes something, then reads on, every read checked against the file's bytes read with pread(2).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/win32/files.h"
#include "tests/platform/win32/win32_test_dir.h"

namespace {

using qor::win32::test::TempDir;

constexpr size_t kFileSize = 200 * 1024;

std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

struct Env {
    TempDir dir;
    HANDLE reader = INVALID_HANDLE_VALUE; // reads and writes, shares both
    HANDLE other = INVALID_HANDLE_VALUE;  // another handle of the same file
    int host = -1;                        // the host's own descriptor
    off_t at = 0;                         // where the reader stands

    ~Env() {
        for (HANDLE h : {reader, other})
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
        if (host >= 0)
            ::close(host);
    }
    std::u16string path() const { return dir.wide("data.bin"); }

    std::string onDisk(off_t from, size_t count) const {
        std::string s(count, '\0');
        ssize_t n = ::pread(host, s.data(), count, from);
        s.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return s;
    }
    // Reads count bytes through the reader and checks them against the file.
    void readAndCheck(size_t count) {
        std::string got(count, '\0');
        DWORD n = 0;
        ASSERT_TRUE(ReadFile(reader, got.data(), static_cast<DWORD>(count), &n, nullptr));
        got.resize(n);
        ASSERT_EQ(got, onDisk(at, count)) << "at " << at << ", " << count << " bytes";
        at += n;
    }
    void moveReader(LONGLONG distance, DWORD method) {
        LARGE_INTEGER d, to;
        d.QuadPart = distance;
        ASSERT_TRUE(SetFilePointerEx(reader, d, &to, method));
        at = static_cast<off_t>(to.QuadPart);
    }
    static void moveTo(HANDLE h, LONGLONG offset) {
        LARGE_INTEGER d;
        d.QuadPart = offset;
        ASSERT_TRUE(SetFilePointerEx(h, d, nullptr, FILE_BEGIN));
    }
    static void write(HANDLE h, const std::string &bytes) {
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
        ASSERT_EQ(n, bytes.size());
    }
};

struct Step {
    const char *name;
    std::function<void(Env &)> change;
};

const Step kSteps[] = {
    {"NothingChanges", [](Env &) {}},
    {"WriteThroughTheSameHandle",
     [](Env &e) {
         Env::write(e.reader, std::string(50, 'W'));
         ASSERT_EQ(e.onDisk(e.at, 50), std::string(50, 'W'));
         e.at += 50;
     }},
    {"WriteThroughAnotherHandle",
     [](Env &e) {
         Env::moveTo(e.other, e.at + 10);
         Env::write(e.other, std::string(64, 'O'));
     }},
    {"WriteThroughAnotherHandleBehindAndAhead",
     [](Env &e) {
         Env::moveTo(e.other, 0);
         Env::write(e.other, std::string(static_cast<size_t>(e.at) + 3000, 'A'));
         e.moveReader(0, FILE_BEGIN);
     }},
    {"TruncateThroughAnotherHandle",
     [](Env &e) {
         Env::moveTo(e.other, e.at + 20);
         ASSERT_TRUE(SetEndOfFile(e.other));
     }},
    {"TruncateThroughTheSameHandle",
     [](Env &e) {
         ASSERT_TRUE(SetEndOfFile(e.reader));
         Env::moveTo(e.other, e.at);
         Env::write(e.other, "appended after the cut");
     }},
    {"AnOpenThatTruncates",
     [](Env &e) {
         HANDLE h =
             CreateFile2(e.path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS, nullptr);
         ASSERT_NE(h, INVALID_HANDLE_VALUE);
         Env::write(h, std::string(static_cast<size_t>(e.at) + 40, 'T'));
         CloseHandle(h);
     }},
    {"SeekToTheStart", [](Env &e) { e.moveReader(10, FILE_BEGIN); }},
    {"SeekBackward",
     [](Env &e) {
         const off_t before = e.at;
         e.moveReader(-30, FILE_CURRENT);
         ASSERT_EQ(e.at, before - 30);
     }},
    {"SeekForwardPastTheWindow",
     [](Env &e) {
         const off_t before = e.at;
         e.moveReader(100000, FILE_CURRENT);
         ASSERT_EQ(e.at, before + 100000);
     }},
    {"SeekFromTheEnd", [](Env &e) { e.moveReader(-4, FILE_END); }},
    {"PositionQuery",
     [](Env &e) {
         const off_t before = e.at;
         e.moveReader(0, FILE_CURRENT);
         ASSERT_EQ(e.at, before) << "the position is where the reads stand, not how far the file was read";
     }},
    {"HostTruncatesAndTheSizeIsSeen",
     [](Env &e) {
         ASSERT_EQ(::ftruncate(e.host, e.at + 5), 0);
         LARGE_INTEGER size;
         ASSERT_TRUE(GetFileSizeEx(e.reader, &size));
         ASSERT_EQ(size.QuadPart, e.at + 5);
     }},
    {"HostWritesAndTheReaderSeeks",
     [](Env &e) {
         ASSERT_EQ(::pwrite(e.host, "HOST", 4, e.at + 2), 4);
         e.moveReader(e.at, FILE_BEGIN);
     }},
    {"HostAppendsAfterTheEndWasRead",
     [](Env &e) {
         e.moveReader(-300, FILE_END);
         e.readAndCheck(1000); // reads up to the end
         ASSERT_EQ(::pwrite(e.host, "more data", 9, static_cast<off_t>(kFileSize)), 9);
     }},
    {"LargeReadBetweenSmallOnes", [](Env &e) { e.readAndCheck(70000); }},
};

class ReadAheadCoherence : public ::testing::TestWithParam<Step> {};

TEST_P(ReadAheadCoherence, ReadsAreWhatTheFileHolds) {
    Env e;
    e.dir.write("data.bin", pattern(kFileSize));
    e.host = ::open(e.dir.at("data.bin").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(e.host, 0);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    e.reader = CreateFile2(e.path().c_str(), GENERIC_READ | GENERIC_WRITE, share, OPEN_EXISTING, nullptr);
    e.other = CreateFile2(e.path().c_str(), GENERIC_READ | GENERIC_WRITE, share, OPEN_EXISTING, nullptr);
    ASSERT_NE(e.reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(e.other, INVALID_HANDLE_VALUE);
    // Reads in sequence, so the window has grown past its first size.
    for (int i = 0; i < 100; ++i)
        ASSERT_NO_FATAL_FAILURE(e.readAndCheck(100));
    ASSERT_NO_FATAL_FAILURE(GetParam().change(e));
    for (size_t count : {1, 100, 300, 512, 4000})
        ASSERT_NO_FATAL_FAILURE(e.readAndCheck(count));
    // And on to the end of the file, in small pieces and large.
    for (int i = 0; i < 1000 && !e.onDisk(e.at, 1).empty(); ++i)
        ASSERT_NO_FATAL_FAILURE(e.readAndCheck(i % 7 == 0 ? 9000 : 333));
    EXPECT_TRUE(e.onDisk(e.at, 1).empty()) << "the reads ended before the file did";
    char c;
    DWORD n = 1;
    EXPECT_TRUE(ReadFile(e.reader, &c, 1, &n, nullptr));
    EXPECT_EQ(n, 0u) << "a read at the end gives nothing";
}

INSTANTIATE_TEST_SUITE_P(Changes, ReadAheadCoherence, ::testing::ValuesIn(kSteps), qor::win32::test::CaseName());

} // namespace
