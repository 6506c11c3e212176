// Replacing a file whole: the new contents take the old ones' place in one step, a failure at any step leaves
// the old file and no temporary file, and a copy brought up from rom:// shadows the package's file only once
// it is whole.
#include "fs/file_replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fs/file_handles.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/files_host.h"
#include "support/vfs_fixture.h"

namespace {

using qor::win32::FileCall;
using vfs_test::readAll;
namespace fsys = std::filesystem;

class FileReplace : public vfs_test::VfsFixture {
protected:
    void TearDown() override {
        qor::win32::hostClearFileFailures();
        VfsFixture::TearDown();
    }
    int32_t replace(const char *path, const std::string &bytes) {
        return vfsReplaceFile(path, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // Every file below a folder, with its path relative to the folder.
    static std::vector<std::string> filesBelow(const std::string &folder) {
        std::vector<std::string> names;
        for (const auto &entry : fsys::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                names.push_back(fsys::relative(entry.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileReplace, TheNewContentsTakeTheOldOnesPlace) {
    const struct {
        const char *path;
        const char *local; // where it lands in the local folder
    } cases[] = {
        {"ram://id.txt", "id.txt"},
        {"data.bin", "data.bin"},
        {"RAM://deep/./er/../x.dat", "deep/x.dat"},
    };
    fsys::create_directories(localPath("deep"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(replace(c.path, "first"), 0);
        EXPECT_EQ(readFile(localPath(c.local)), "first");
        const std::string big(70000, 'b');
        ASSERT_EQ(replace(c.path, big), 0);
        EXPECT_EQ(readFile(localPath(c.local)), big);
        ASSERT_EQ(replace(c.path, ""), 0);
        EXPECT_EQ(readFile(localPath(c.local)), "");
        EXPECT_EQ(qorFileGetError(), 0);
    }
    EXPECT_EQ(filesBelow(local()), (std::vector<std::string>{"data.bin", "deep/x.dat", "id.txt"}));
}

TEST_F(FileReplace, AFailureAtAnyStepKeepsTheOldFile) {
    const struct {
        const char *label;
        FileCall call;
        DWORD error;
        int32_t fileError;
    } cases[] = {
        {"the temporary file cannot be made", FileCall::CreateFile2, ERROR_ACCESS_DENIED, kFileErrorFailed},
        {"the disk is full", FileCall::WriteFile, ERROR_DISK_FULL, kFileErrorShortWrite},
        {"the data cannot be flushed", FileCall::FlushFileBuffers, ERROR_DISK_FULL, kFileErrorFailed},
        {"the rename fails", FileCall::MoveFileEx, ERROR_ACCESS_DENIED, kFileErrorFailed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(localPath("keep.dat"), "the old contents");
        qor::win32::hostFailFileCalls(c.call, c.error, 1);
        EXPECT_EQ(replace("keep.dat", std::string(5000, 'n')), 1);
        qor::win32::hostClearFileFailures();
        EXPECT_EQ(qorFileGetError(), c.fileError);
        EXPECT_EQ(readFile(localPath("keep.dat")), "the old contents");
        EXPECT_EQ(filesBelow(local()), std::vector<std::string>{"keep.dat"}) << "no temporary file is left";
    }
}

TEST_F(FileReplace, WhatCannotBeReplacedIsRefused) {
    writeFile(pkgPath("pkg.dat"), "shipped");
    writeFile(localPath("open.dat"), "in use");
    const std::string longName(kPathBufferSize - 4, 'n');
    const struct {
        const char *label;
        std::string path;
        int32_t fileError;
    } cases[] = {
        {"the read-only package drive", "rom://pkg.dat", kFileErrorDenied},
        {"a folder that does not exist", "ram://none/x.dat", kFileErrorNotFound},
        {"a name too long for its temporary file", longName, kFileErrorPath},
        {"a known folder", "win8://pictures/x.jpg", kFileErrorNotFound},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(replace(c.path.c_str(), "new"), 1);
        EXPECT_EQ(qorFileGetError(), c.fileError);
    }
    EXPECT_EQ(readFile(pkgPath("pkg.dat")), "shipped");

    // A file the application has open keeps its contents, read or written.
    for (const char *mode : {"rb", "r+b"}) {
        SCOPED_TRACE(mode);
        const int32_t h = qorFileOpen("open.dat", mode);
        ASSERT_NE(h, 0);
        EXPECT_EQ(replace("open.dat", "new"), 1);
        EXPECT_EQ(qorFileGetError(), kFileErrorDenied);
        EXPECT_EQ(readAll(h), "in use");
        qorFileClose(h);
    }
    EXPECT_EQ(readFile(localPath("open.dat")), "in use");
    EXPECT_EQ(filesBelow(local()), std::vector<std::string>{"open.dat"});
}

// A write-open of a file that only the package has copies it up first; a copy that fails part-way leaves no
// torn copy to shadow the package's file.
TEST_F(FileReplace, AFailedCopyUpLeavesThePackagesFileInView) {
    const std::string shipped = std::string(20000, 's') + "end";
    writeFile(pkgPath("levels/one.dat"), shipped);
    qor::win32::hostFailFileCalls(FileCall::WriteFile, ERROR_DISK_FULL, 1);
    EXPECT_EQ(qorFileOpen("levels/one.dat", "r+b"), 0);
    qor::win32::hostClearFileFailures();
    EXPECT_EQ(filesBelow(local()), std::vector<std::string>{});
    const int32_t h = qorFileOpen("levels/one.dat", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(readAll(h), shipped);
    qorFileClose(h);

    // Once the disk takes it, the copy is whole.
    const int32_t w = qorFileOpen("levels/one.dat", "r+b");
    ASSERT_NE(w, 0) << qorFileGetError();
    qorFileClose(w);
    EXPECT_EQ(readFile(localPath("levels/one.dat")), shipped);
    EXPECT_EQ(filesBelow(local()), std::vector<std::string>{"levels/one.dat"});
}

} // namespace
