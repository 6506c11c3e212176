// Application file systems and memory files.
#include "fs/user_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "core/api/api_lock.h"
#include "fs/file_handles.h"
#include "fs/file_listing.h"
#include "fs/memory_driver.h"
#include "fs/vfs_extension.h"
#include "support/vfs_fixture.h"

namespace {

using vfs_test::readAll;
using vfs_test::VfsFixture;
namespace fsys = std::filesystem;

// A read-only in-memory file system answering "pak://" names and the unprefixed "shared.txt".
struct PakFile {
    // A copy of the file's contents made by pakOpen, so an open file does not depend on later
    // changes to gFiles.
    std::string data;
    size_t pos = 0;
};
std::map<std::string, std::string> gFiles;
// Counts the calls made while the calling thread held the API lock. Only pakOpen reports to it,
// through noteLock().
int gCallsWhileLocked = 0;

void noteLock() {
    if (apiLockHeldByCurrentThread())
        ++gCallsWhileLocked;
}
void *pakOpen(const char *path, const char *) {
    noteLock();
    auto it = gFiles.find(path);
    // Null tells the file layer that this file system does not have the name, so that another
    // drive may serve it. A PakFile handed out here is freed by pakClose.
    return it == gFiles.end() ? nullptr : new PakFile{it->second};
}
int32_t pakRead(void *buf, int32_t size, int32_t count, void *f) {
    auto *p = static_cast<PakFile *>(f);
    size_t n = std::min(static_cast<size_t>(size) * count, p->data.size() - p->pos);
    std::memcpy(buf, p->data.data() + p->pos, n);
    p->pos += n;
    // The result counts whole items, not bytes. With size 1 and count 20 on the 8 bytes of "pak
    // file", n is cut to 8 and 8 is returned.
    return static_cast<int32_t>(n / size);
}
// Fills a slot of the table that must not be null: the test of incomplete tables clears just this
// one and is refused.
void pakUnused() {}
int32_t pakSeek(void *f, int32_t off, int32_t origin) {
    auto *p = static_cast<PakFile *>(f);
    // Origin 0 counts from the start, 1 from the current position and anything else from the end.
    // In an 8-byte file, offset -2 from the end gives 6.
    p->pos = origin == 0 ? off : origin == 1 ? p->pos + off : p->data.size() + off;
    return 0;
}
int32_t pakTell(void *f) { return static_cast<int32_t>(static_cast<PakFile *>(f)->pos); }
int32_t pakClose(void *f) {
    delete static_cast<PakFile *>(f);
    return 0;
}
// The root "pak://" lists its one file "x".
struct PakSearch {
    bool done = false;
};
void *pakFindFirst(const char *dir) { return std::strcmp(dir, "pak://") == 0 ? new PakSearch : nullptr; }
int32_t pakFindNext(void *s, char *name, int32_t size) {
    auto *search = static_cast<PakSearch *>(s);
    // 0 means that a name was written and 1 that there are no more. The name "x" needs two bytes
    // with its terminator, so a smaller buffer gets nothing.
    if (search->done || size < 2)
        return 1;
    search->done = true;
    std::strcpy(name, "x");
    return 0;
}
int32_t pakFindClose(void *s) {
    delete static_cast<PakSearch *>(s);
    return 0;
}

qorUserFileSystemTable pakTable() {
    // The braces set every entry to null, and write is left that way on purpose: a table without
    // it is mounted read-only.
    qorUserFileSystemTable t{};
    t.open = pakOpen;
    t.read = pakRead;
    t.unused = pakUnused;
    t.seek = pakSeek;
    t.tell = pakTell;
    t.close = pakClose;
    t.findFirst = pakFindFirst;
    t.findNext = pakFindNext;
    t.findClose = pakFindClose;
    return t;
}

class UserFileSystems : public VfsFixture {
protected:
    void SetUp() override {
        VfsFixture::SetUp();
        // The files and the counter are globals, so each test sets them afresh and sees nothing
        // from the one before.
        gFiles = {{"pak://x", "pak file"}, {"shared.txt", "from pak"}};
        gCallsWhileLocked = 0;
        // The lock has to exist for noteLock() to have something to ask about.
        apiLockCreate();
    }
    void TearDown() override {
        apiLockDestroy();
        VfsFixture::TearDown();
    }
};

TEST_F(UserFileSystems, ServesUnprefixedPathsFirstUnlessSkipped) {
    writeFile(pkgPath("shared.txt"), "from rom");
    qorUserFileSystemTable t = pakTable();
    ASSERT_EQ(qorFileAddUserFileSystem(&t), 0);
    int32_t h = qorFileOpen("shared.txt", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(readAll(h), "from pak");
    EXPECT_EQ(qorFileGetSize(h), 8);
    qorFileClose(h);
    // The "U" in the mode leaves out the application's file systems, so the same name now reaches
    // the package's file.
    h = qorFileOpen("shared.txt", "rbU");
    ASSERT_NE(h, 0);
    EXPECT_EQ(readAll(h), "from rom");
    qorFileClose(h);
    EXPECT_EQ(gCallsWhileLocked, 0) << "application code ran under the API lock";
    EXPECT_EQ(qorFileRemoveUserFileSystem(&t), 0);
    // The first call took the table out, so removing it again finds nothing and fails.
    EXPECT_EQ(qorFileRemoveUserFileSystem(&t), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorNotFound);
}

TEST_F(UserFileSystems, TableWithoutWriteMountsReadOnly) {
    qorUserFileSystemTable t = pakTable();
    ASSERT_EQ(qorFileAddUserFileSystem(&t), 0);
    // The file exists and can be read, so the refusal is due to the missing write function and not
    // to the name.
    EXPECT_EQ(qorFileOpen("pak://x", "wb"), 0);
    EXPECT_EQ(qorFileGetError(), kFileErrorDenied);
    int32_t h = qorFileOpen("pak://x", "rb");
    EXPECT_NE(h, 0);
    qorFileClose(h);
    void *l = qorFileListDirectory("pak://");
    ASSERT_NE(l, nullptr);
    char name[16];
    ASSERT_EQ(qorFileListNext(l, name, sizeof name), 0);
    EXPECT_STREQ(name, "x");
    qorFileListClose(l);
}

TEST_F(UserFileSystems, IncompleteTablesAndAFifthAreRefused) {
    qorUserFileSystemTable t = pakTable();
    t.unused = nullptr;
    EXPECT_EQ(qorFileAddUserFileSystem(&t), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorParameter);
    EXPECT_EQ(qorFileAddUserFileSystem(nullptr), 1);
    qorUserFileSystemTable tables[5];
    for (int i = 0; i < 4; ++i) {
        tables[i] = pakTable();
        // The tables share their functions, so a different reserved value in each, 1 to 4, keeps
        // their contents distinct. The fifth has null there and also differs from the rest, so it
        // is refused for the number of tables alone.
        tables[i].reserved[0] = reinterpret_cast<void *>(static_cast<intptr_t>(i + 1));
        ASSERT_EQ(qorFileAddUserFileSystem(&tables[i]), 0);
    }
    tables[4] = pakTable();
    EXPECT_EQ(qorFileAddUserFileSystem(&tables[4]), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorTooMany);
}

TEST_F(UserFileSystems, MemoryFileIsFixedSize) {
    char block[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    int32_t h = qorFileOpenFromMemory(block, sizeof block);
    ASSERT_NE(h, 0);
    ASSERT_EQ(qorFileSeek(h, 8, 0), 0);
    // Only 2 of the 4 bytes would fit between position 8 and the end at 10. The write is refused
    // as a whole, so not even block[8] changes.
    EXPECT_EQ(qorFileWrite("abcd", 1, 4, h), 0);
    EXPECT_EQ(qorFileGetError(), kFileErrorShortWrite);
    EXPECT_EQ(block[8], '8');
    ASSERT_EQ(qorFileSeek(h, 0, 0), 0);
    char out[20];
    // A read, unlike a write, is cut to what is there: 10 of the 20 bytes.
    EXPECT_EQ(qorFileRead(out, 1, 20, h), 10);
    EXPECT_EQ(qorFileEOF(h), 1);
    ASSERT_EQ(qorFileSeek(h, 15, 0), 0);
    // A seek past the end stops at the end, so 15 becomes 10.
    EXPECT_EQ(qorFileTell(h), 10);
    ASSERT_EQ(qorFileSeek(h, 2, 0), 0);
    EXPECT_EQ(qorFileWrite("ZZ", 1, 2, h), 2);
    // Writes go into the caller's own block. It has no terminator, hence the explicit length.
    EXPECT_EQ(std::string(block, 10), "01ZZ456789");
    qorFileClose(h);
    EXPECT_EQ(qorFileOpenFromMemory(nullptr, 4), 0);
}

TEST_F(UserFileSystems, VfsExtensionMountsAndUnmountsNativeRoots) {
    fsys::create_directories(localPath("saves"));
    writeFile(localPath("saves/s1"), "save one");
    EXPECT_EQ(qorVFSMount("ram://saves", "sv://"), 0);
    int32_t h = qorFileOpen("sv://s1", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(readAll(h), "save one");
    EXPECT_EQ(qorVFSMount("ram://missing", "mv://"), 1);
    // A failed mount must not leave its prefix behind.
    EXPECT_EQ(vfsFindDriveByPrefix("mv://x"), -1);
    EXPECT_EQ(qorVFSUnmount("sv://"), 0);
    // The old handle no longer reads anything. h also serves as the one-byte buffer here, which
    // does not matter because its value is passed separately as the handle.
    EXPECT_EQ(qorFileRead(&h, 1, 1, h), 0) << "unmounting closed the drive's files";
    // Unmounting a prefix that was never mounted counts as success.
    EXPECT_EQ(qorVFSUnmount("nothing://"), 0);
    EXPECT_EQ(qorVFSGetError(), 0);
}

} // namespace
