// Storage files asked for by path: found on the thread pool for an absolute path of a regular file (either
// separator, case folded), refused for anything else.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "platform/storage/storage_file.h"

namespace {

namespace fsys = std::filesystem;

class StorageFileByPath : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps the folders of test processes running side by side apart.
        dir_ = fsys::temp_directory_path() / ("qor_storage_file_" + std::to_string(std::random_device()()));
        fsys::create_directories(dir_ / "Sub");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test looks for it.
        std::ofstream(dir_ / "Sub" / "File.txt") << "content";
    }
    void TearDown() override { fsys::remove_all(dir_); }

    // The operation's end: its status and, when it completed, the file's path.
    static std::pair<AsyncStatus, HRESULT> await(IAsyncOperation<IStorageFile *> *op, std::string *path) {
        rt::ComPtr<IAsyncInfo> info;
        EXPECT_EQ(op->QueryInterface(info.put()), S_OK);
        AsyncStatus status = AsyncStatus::Started;
        // Polls about once a millisecond, up to 5000 times. An operation that never ends comes
        // back as Started, which matches no row of the table, so the test fails instead of
        // hanging.
        for (int i = 0; i < 5000 && status == AsyncStatus::Started; ++i) {
            info->get_Status(&status);
            if (status == AsyncStatus::Started)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        HRESULT code = S_OK;
        info->get_ErrorCode(&code);
        rt::ComPtr<IStorageFile> file;
        // The path is written only for a completed operation that yields a file. Otherwise the
        // caller's string stays empty, which is what the error rows expect.
        if (status == AsyncStatus::Completed && SUCCEEDED(op->GetResults(file.put())) && file) {
            rt::HString p;
            file->get_Path(p.put());
            // Each UTF-16 unit is cut to one char, so the comparison holds for ASCII paths only.
            path->assign(p.view().begin(), p.view().end());
        }
        return {status, code};
    }

    fsys::path dir_;
};

TEST_F(StorageFileByPath, OneTableOfPaths) {
    const std::string d = dir_.string();
    std::string windows = d;
    for (char &c : windows)
        if (c == '/')
            c = '\\';
    // The NUL row gives its length explicitly: 13 characters of "/Sub/File.txt", the NUL and the
    // "x" make 15. Without it the literal would end at the NUL and name the real file. The
    // "another case" row expects the spelling on disk, not the one asked for.
    const struct {
        std::string label;
        std::u16string path;
        AsyncStatus status;
        HRESULT error;
        std::string found;
    } cases[] = {
        {"an absolute path", std::u16string(d.begin(), d.end()) + u"/Sub/File.txt", AsyncStatus::Completed, S_OK,
         d + "/Sub/File.txt"},
        {"backslashes", std::u16string(windows.begin(), windows.end()) + u"\\Sub\\File.txt", AsyncStatus::Completed,
         S_OK, d + "/Sub/File.txt"},
        {"another case", std::u16string(d.begin(), d.end()) + u"/sub/FILE.TXT", AsyncStatus::Completed, S_OK,
         d + "/Sub/File.txt"},
        {"a missing file", std::u16string(d.begin(), d.end()) + u"/Sub/none.txt", AsyncStatus::Error,
         storage::kStorageErrorFileNotFound, ""},
        {"a folder", std::u16string(d.begin(), d.end()) + u"/Sub", AsyncStatus::Error,
         storage::kStorageErrorFileNotFound, ""},
        {"a relative path", u"Sub/File.txt", AsyncStatus::Error, storage::kStorageErrorInvalidPath, ""},
        {"the empty path", u"", AsyncStatus::Error, storage::kStorageErrorInvalidPath, ""},
        {"a NUL inside", std::u16string(d.begin(), d.end()) + std::u16string(u"/Sub/File.txt\0x", 15),
         AsyncStatus::Error, storage::kStorageErrorInvalidPath, ""},
        {"a character no file name holds", std::u16string(d.begin(), d.end()) + u"/Sub/F*le.txt", AsyncStatus::Error,
         storage::kStorageErrorInvalidPath, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        rt::ComPtr<IAsyncOperation<IStorageFile *>> op;
        // Even a malformed path gives S_OK and an operation here; the refusal arrives later as the
        // operation's status and error code. The temporary HString is gone after this statement,
        // before the operation is awaited.
        ASSERT_EQ(storage::StorageFile::GetFileFromPathAsync(rt::HString(c.path).get(), op.put()), S_OK);
        ASSERT_TRUE(op);
        std::string found;
        const auto [status, error] = await(op.get(), &found);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(found, c.found);
    }
    // With nowhere to put the operation, the failure can only be the call's own return value.
    EXPECT_EQ(storage::StorageFile::GetFileFromPathAsync(nullptr, nullptr), E_POINTER);
}

} // namespace
