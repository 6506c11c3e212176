// The file stream's read-ahead: a read inside the window it read completes before ReadAsync returns, and
// whatever changes the file (a Win32 handle's writes and truncation, the host's writes followed by a seek, the
// host's truncation seen through the size, data appended after the end was read) is what the next reads give.
// Every read is checked against the file's bytes read with pread(2).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/rt/async_operation.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/streams.h"
#include "platform/win32/files.h"
#include "platform/win32/path_fold.h"
#include "support/process.h"

namespace {

constexpr size_t kFileSize = 300 * 1024;

std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 11 + i / 257) & 0xFF);
    return s;
}

std::u16string wide(const std::string &path) {
    std::u16string out;
    EXPECT_TRUE(qor::win32::utf16FromUtf8(path, out));
    return out;
}

struct Env {
    testsupport::TempDir dir;
    std::string path;
    rt::ComPtr<IRandomAccessStream> stream;
    rt::ComPtr<IInputStream> input;
    int host = -1;
    std::uint64_t at = 0;

    ~Env() {
        if (host >= 0)
            ::close(host);
    }
    std::string onDisk(std::uint64_t from, size_t count) const {
        std::string s(count, '\0');
        ssize_t n = ::pread(host, s.data(), count, static_cast<off_t>(from));
        s.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return s;
    }
    // One read of count bytes, checked against the file; whether it had completed when ReadAsync returned.
    bool readAndCheck(std::uint32_t count) {
        rt::ComPtr<IBuffer> b = storage::StreamBuffer::create(count);
        rt::ComPtr<IBufferReadOperation> op;
        EXPECT_EQ(input->ReadAsync(b.get(), count, InputStreamOptions::None, op.put()), S_OK);
        rt::ComPtr<IAsyncInfo> info;
        EXPECT_EQ(op->QueryInterface(info.put()), S_OK);
        AsyncStatus status = AsyncStatus::Started;
        info->get_Status(&status);
        const bool atOnce = status == AsyncStatus::Completed;
        for (int i = 0; i < 5000 && status == AsyncStatus::Started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            info->get_Status(&status);
        }
        EXPECT_EQ(status, AsyncStatus::Completed);
        rt::ComPtr<IBuffer> filled;
        EXPECT_EQ(op->GetResults(filled.put()), S_OK);
        const std::string got(reinterpret_cast<const char *>(storage::bufferBytes(filled.get())),
                              storage::bufferLength(filled.get()));
        EXPECT_EQ(got, onDisk(at, count)) << "at " << at << ", " << count << " bytes";
        at += got.size();
        std::uint64_t position = 0;
        stream->get_Position(&position);
        EXPECT_EQ(position, at);
        return atOnce;
    }
    void seek(std::uint64_t to) {
        ASSERT_EQ(stream->Seek(to), S_OK);
        at = to;
    }
    // A Win32 handle of the same file, standing at offset.
    HANDLE handleAt(std::uint64_t offset) const {
        HANDLE h = CreateFile2(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               OPEN_EXISTING, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        LARGE_INTEGER d;
        d.QuadPart = static_cast<LONGLONG>(offset);
        EXPECT_TRUE(SetFilePointerEx(h, d, nullptr, FILE_BEGIN));
        return h;
    }
};

struct Step {
    const char *name;
    std::function<void(Env &)> change;
};

const Step kSteps[] = {
    {"NothingChanges", [](Env &) {}},
    {"HandleWritesInsideTheWindow",
     [](Env &e) {
         HANDLE h = e.handleAt(e.at + 10);
         DWORD n = 0;
         ASSERT_TRUE(WriteFile(h, "through a handle", 16, &n, nullptr));
         CloseHandle(h);
     }},
    {"HandleTruncatesInsideTheWindow",
     [](Env &e) {
         HANDLE h = e.handleAt(e.at + 20);
         ASSERT_TRUE(SetEndOfFile(h));
         CloseHandle(h);
     }},
    {"HostWritesAndTheStreamSeeks",
     [](Env &e) {
         ASSERT_EQ(::pwrite(e.host, "HOST", 4, static_cast<off_t>(e.at + 3)), 4);
         e.seek(e.at);
     }},
    {"HostTruncatesAndTheSizeIsSeen",
     [](Env &e) {
         ASSERT_EQ(::ftruncate(e.host, static_cast<off_t>(e.at + 5)), 0);
         std::uint64_t size = 0;
         ASSERT_EQ(e.stream->get_Size(&size), S_OK);
         ASSERT_EQ(size, e.at + 5);
     }},
    {"HostAppendsAfterTheEndWasRead",
     [](Env &e) {
         e.seek(kFileSize - 50);
         e.readAndCheck(100);
         ASSERT_EQ(e.at, kFileSize);
         e.readAndCheck(100); // nothing more yet
         ASSERT_EQ(::pwrite(e.host, "appended", 8, static_cast<off_t>(kFileSize)), 8);
     }},
    {"SeekBack", [](Env &e) { e.seek(7); }},
    {"ReadLargerThanTheWindow", [](Env &e) { e.readAndCheck(100000); }},
};

class StreamReadAhead : public ::testing::TestWithParam<Step> {};

TEST_P(StreamReadAhead, ReadsAreWhatTheFileHolds) {
    Env e;
    e.path = e.dir.path() + "/data.bin";
    {
        std::ofstream out(e.path, std::ios::binary);
        const std::string bytes = pattern(kFileSize);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    e.host = ::open(e.path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(e.host, 0);
    rt::ComPtr<IStorageFile> file = storage::StorageFile::fromPath(e.path);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->OpenReadStream(e.stream.put()), S_OK);
    ASSERT_EQ(e.stream->QueryInterface(e.input.put()), S_OK);
    e.readAndCheck(512);
    // The first read brought in the window: the next small reads inside it are answered at once.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(e.readAndCheck(512)) << "read " << i << " inside the window waited";
    ASSERT_NO_FATAL_FAILURE(GetParam().change(e));
    for (std::uint32_t count : {1u, 100u, 512u, 4000u, 30000u})
        e.readAndCheck(count);
    for (int i = 0; i < 1000 && !e.onDisk(e.at, 1).empty(); ++i)
        e.readAndCheck(i % 5 == 0 ? 20000 : 512);
    EXPECT_TRUE(e.onDisk(e.at, 1).empty()) << "the reads ended before the file did";
    e.readAndCheck(10); // at the end: nothing
}

INSTANTIATE_TEST_SUITE_P(Changes, StreamReadAhead, ::testing::ValuesIn(kSteps),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
