// The win8:// drive over a front end's known-folders object.
#include "fs/known_folders_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/shim_classes.h"
#include "fs/file_handles.h"
#include "fs/file_listing.h"
#include "fs/file_path_entries.h"
#include "platform/rt/delegate.h"
#include "support/fake_known_folders.h"
#include "support/vfs_fixture.h"

namespace {

using testsupport::FakeKnownFolders;
using testsupport::ReadPolicy;
using vfs_test::readAll;
using vfs_test::VfsFixture;
using Shim = qor_native::qorKnownFoldersFSShim;

// Letters step by 7 through the alphabet (a, h, o, v, c, ...) and repeat after 26 bytes. A slice
// taken from a wrong offset therefore compares unequal unless it is off by a multiple of 26, so
// the tests can tell where a read really began.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7) % 26);
    return s;
}

// The fake is created for each test but not registered. A test first fills in its files, policy
// and failure flags, then calls registerFake(), or leaves that call out to see the drive with no
// object behind it.
class KnownFolders : public VfsFixture {
protected:
    void SetUp() override {
        VfsFixture::SetUp();
        fake_ = rt::ComPtr<FakeKnownFolders>::attach(new FakeKnownFolders());
    }
    void TearDown() override {
        // The object is registered through static calls, not through the fixture, so it has to be
        // taken out here. Otherwise the next test would start with this test's fake still
        // answering.
        Shim::unregisterObject();
        VfsFixture::TearDown();
    }
    // A failed ASSERT here leaves only this helper: the test is marked as failed but its body runs
    // on.
    void registerFake() { ASSERT_TRUE(Shim::registerObject(fake_.get())); }

    bool askedFor(const std::string &prefix) {
        auto a = fake_->asked();
        // rfind with position 0 can match only at the start of the string, so this is a prefix
        // test and does not search the whole path.
        return std::any_of(a.begin(), a.end(), [&](const std::string &p) { return p.rfind(prefix, 0) == 0; });
    }

    rt::ComPtr<FakeKnownFolders> fake_;
};

TEST_F(KnownFolders, WithoutAnObjectTheDriveFindsNothingAndOtherDrivesServeAsUsual) {
    writeFile(pkgPath("a.txt"), "package");
    EXPECT_EQ(qorFileCheckExists("win8://x"), 0);
    // Property 4 is the size, and -1 means that there is none to give.
    EXPECT_EQ(qorFileGetFileInt("win8://x", 4), -1);
    int32_t h = qorFileOpen("a.txt", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(readAll(h), "package");
    qorFileClose(h);
}

TEST_F(KnownFolders, ReadsAFileThroughTheFrontEndByItsResolvedPath) {
    fake_->files["win8://Docs/a.txt"] = "hello, known folders";
    registerFake();
    EXPECT_EQ(qorFileCheckExists("win8://Docs/a.txt"), 1);
    EXPECT_EQ(qorFileCheckExists("win8://Docs/b.txt"), 0);
    // The fake knows the file only by its resolved name, so this open works only if "sub/.." is
    // folded away before the front end is asked. The check of asked() below confirms the text it
    // received.
    int32_t h = qorFileOpen("win8://Docs/sub/../a.txt", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(readAll(h), "hello, known folders");
    EXPECT_EQ(qorFileClose(h), 0);
    EXPECT_EQ(fake_->asked().back(), "win8://Docs/a.txt");
    // 20 is the length of "hello, known folders".
    EXPECT_EQ(qorFileGetFileInt("win8://Docs/a.txt", 4), 20);
}

TEST_F(KnownFolders, AnObjectAnsweringEveryPathShadowsUnprefixedPathsOnly) {
    writeFile(pkgPath("a.txt"), "package");
    writeFile(localPath("b.txt"), "local");
    // With everyPath set the fake has an answer for names missing from its files map, so it
    // competes with both the package's a.txt and the local folder's b.txt.
    fake_->everyPath = "front end";
    registerFake();
    for (const char *path : {"a.txt", "b.txt"}) {
        int32_t h = qorFileOpen(path, "rb");
        ASSERT_NE(h, 0) << path;
        EXPECT_EQ(readAll(h), "front end") << path;
        qorFileClose(h);
    }
    int32_t rom = qorFileOpen("rom://a.txt", "rb");
    int32_t ram = qorFileOpen("ram://b.txt", "rb");
    ASSERT_NE(rom, 0);
    ASSERT_NE(ram, 0);
    EXPECT_EQ(readAll(rom), "package");
    EXPECT_EQ(readAll(ram), "local");
    qorFileClose(rom);
    qorFileClose(ram);
    // Reading the right contents is not enough: the front end must not even be asked about a path
    // that names another drive.
    EXPECT_FALSE(askedFor("rom://"));
    EXPECT_FALSE(askedFor("ram://"));
}

TEST_F(KnownFolders, SizeSeekAndTellFollowTheStream) {
    const std::string data = pattern(1000);
    fake_->files["win8://Docs/big.bin"] = data;
    registerFake();
    int32_t h = qorFileOpen("win8://Docs/big.bin", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(qorFileGetSize(h), 1000);
    // Origin 2 counts from the end: 1000 - 4 = 996. The read of 8 that follows finds only 4 bytes,
    // and that short read sets end of file.
    EXPECT_EQ(qorFileSeek(h, -4, 2), 0);
    EXPECT_EQ(qorFileTell(h), 996);
    char tail[8] = {};
    EXPECT_EQ(qorFileRead(tail, 1, 8, h), 4);
    EXPECT_EQ(std::string(tail, 4), data.substr(996));
    EXPECT_EQ(qorFileEOF(h), 1);
    EXPECT_EQ(qorFileSeek(h, 10, 0), 0);
    // Origin 1 counts from the current position, so 10 + 5 gives 15.
    EXPECT_EQ(qorFileSeek(h, 5, 1), 0);
    EXPECT_EQ(qorFileTell(h), 15);
    // The character comes back as a non-negative int, hence the cast of the expected byte. Here
    // data[15] is 'b', as 15 * 7 = 105 leaves 1 when divided by 26.
    EXPECT_EQ(qorFileGetChar(h), static_cast<unsigned char>(data[15]));
    qorFileClose(h);
}

TEST_F(KnownFolders, SmallReadsFillTheSharedCacheLargeReadsGoStraightToTheFrontEnd) {
    const std::string data = pattern(2000);
    fake_->files["win8://Docs/big.bin"] = data;
    registerFake();
    int32_t h = qorFileOpen("win8://Docs/big.bin", "rb");
    ASSERT_NE(h, 0);
    char buf[600];
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(qorFileRead(buf, 1, 100, h), 100);
    // buf holds the last of the three reads, bytes 200 to 299.
    EXPECT_EQ(std::string(buf, 100), data.substr(200, 100));
    // All 300 bytes lie within the first 512, so one request of 512 serves the three reads.
    EXPECT_EQ(fake_->reads(), std::vector<uint32_t>{512});
    fake_->clearLog();
    // Position 1000 is outside the cached bytes 0 to 511, so nothing of the next read can come
    // from the cache. Its 600 bytes exceed the 512 of a cache fill and are requested in one piece
    // of just that size.
    ASSERT_EQ(qorFileSeek(h, 1000, 0), 0);
    ASSERT_EQ(qorFileRead(buf, 1, 600, h), 600);
    EXPECT_EQ(std::string(buf, 600), data.substr(1000, 600));
    EXPECT_EQ(fake_->reads(), std::vector<uint32_t>{600});
    qorFileClose(h);
}

// One way for a read operation to end, and whether the caller then gets its bytes. The name
// becomes part of the test's name.
struct PolicyCase {
    const char *name;
    ReadPolicy policy;
    bool delivers;
};
// GoogleTest finds this overload by argument type and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const PolicyCase &c, std::ostream *os) { *os << c.name; }

class KnownFolderReads : public KnownFolders, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(KnownFolderReads, AReadEndsAsItsOperationDoes) {
    const std::string data = pattern(700);
    fake_->files["win8://Docs/f.bin"] = data;
    fake_->policy = GetParam().policy;
    registerFake();
    int32_t h = qorFileOpen("win8://Docs/f.bin", "rb");
    ASSERT_NE(h, 0);
    char buf[600];
    // 600 is more than the 512-byte cache fill, so this is a single direct request, and it is less
    // than the file's 700, so a read that works must not report end of file.
    const int32_t got = qorFileRead(buf, 1, 600, h);
    if (GetParam().delivers) {
        EXPECT_EQ(got, 600);
        EXPECT_EQ(std::string(buf, 600), data.substr(0, 600));
        EXPECT_EQ(qorFileEOF(h), 0);
    } else {
        // A failed or cancelled operation looks to the caller like the end of the file: no bytes,
        // and EOF set.
        EXPECT_EQ(got, 0);
        EXPECT_EQ(qorFileEOF(h), 1);
    }
    qorFileClose(h);
}

INSTANTIATE_TEST_SUITE_P(Policies, KnownFolderReads,
                         ::testing::Values(PolicyCase{"Immediate", ReadPolicy::Immediate, true},
                                           PolicyCase{"DelayedOnAnotherThread", ReadPolicy::Delayed, true},
                                           PolicyCase{"Error", ReadPolicy::Error, false},
                                           PolicyCase{"Canceled", ReadPolicy::Canceled, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A read that is over when ReadAsync returns is taken at once; one still running is waited for through its
// completion, so its operation was given a handler.
TEST_F(KnownFolders, ARunningReadIsAwaitedThroughItsCompletion) {
    const std::string data = pattern(700);
    fake_->files["win8://Docs/f.bin"] = data;
    registerFake();
    // The file is opened anew for each policy, so both reads start at byte 0 and lastOperation()
    // belongs to the current pass.
    for (ReadPolicy policy : {ReadPolicy::Immediate, ReadPolicy::Delayed}) {
        fake_->policy = policy;
        int32_t h = qorFileOpen("win8://Docs/f.bin", "rb");
        ASSERT_NE(h, 0);
        char buf[600];
        ASSERT_EQ(qorFileRead(buf, 1, 600, h), 600);
        EXPECT_EQ(std::string(buf, 600), data.substr(0, 600));
        rt::ComPtr<BufferReadOperation> op = fake_->lastOperation();
        ASSERT_TRUE(op);
        // An operation takes one handler only: a second is refused where the driver gave one.
        auto handler = rt::makeDelegate<IAsyncOperationWithProgressCompletedHandler<IBuffer *, uint32_t>>(
            [](IBufferReadOperation *, AsyncStatus) {});
        ASSERT_TRUE(handler);
        EXPECT_EQ(op->put_Completed(handler.get()),
                  policy == ReadPolicy::Delayed ? E_ILLEGAL_DELEGATE_ASSIGNMENT : S_OK);
        qorFileClose(h);
    }
}

TEST_F(KnownFolders, AReadThatNeverCompletesIsCancelledAndGivesNothing) {
    fake_->files["win8://Docs/f.bin"] = pattern(700);
    fake_->policy = ReadPolicy::Never;
    registerFake();
    int32_t h = qorFileOpen("win8://Docs/f.bin", "rb");
    ASSERT_NE(h, 0);
    char buf[600];
    // The operation never ends by itself, so this call returns only because the driver gives up
    // waiting. It must then cancel the operation, which the status check below shows.
    EXPECT_EQ(qorFileRead(buf, 1, 600, h), 0);
    rt::ComPtr<BufferReadOperation> op = fake_->lastOperation();
    ASSERT_TRUE(op);
    // Starts as a value other than the expected one, so that Canceled can only have come from
    // get_Status.
    AsyncStatus status = AsyncStatus::Started;
    ASSERT_EQ(op->get_Status(&status), S_OK);
    EXPECT_EQ(status, AsyncStatus::Canceled);
    // A completion arriving after the cancel changes nothing.
    EXPECT_FALSE(op->complete(nullptr));
    qorFileClose(h);
}

TEST_F(KnownFolders, AReadNeverCopiesMoreThanWasAsked) {
    const std::string data = pattern(700);
    fake_->files["win8://Docs/f.bin"] = data;
    fake_->policy = ReadPolicy::Oversize;
    registerFake();
    int32_t h = qorFileOpen("win8://Docs/f.bin", "rb");
    ASSERT_NE(h, 0);
    // The read may fill the first 600 bytes; the last 100 are a guard. 0x5A is 'Z', and pattern()
    // yields lowercase letters only, so any byte copied too far would change the guard.
    std::vector<char> buf(700, 0x5A);
    EXPECT_EQ(qorFileRead(buf.data(), 1, 600, h), 600);
    EXPECT_EQ(std::string(buf.data(), 600), data.substr(0, 600));
    EXPECT_TRUE(std::all_of(buf.begin() + 600, buf.end(), [](char c) { return c == 0x5A; }));
    qorFileClose(h);
}

TEST_F(KnownFolders, TheDriveIsReadOnlyAndCannotBeListed) {
    fake_->files["win8://Docs/a.txt"] = "keep";
    registerFake();
    // The error tells the two refusals apart: a file that does not exist cannot be created and is
    // not found, while an existing one opened for update is denied.
    EXPECT_EQ(qorFileOpen("win8://Docs/new.txt", "w"), 0);
    EXPECT_EQ(qorFileGetError(), kFileErrorNotFound);
    EXPECT_EQ(qorFileOpen("win8://Docs/a.txt", "r+"), 0);
    EXPECT_EQ(qorFileGetError(), kFileErrorDenied);
    EXPECT_EQ(qorFileOpen("win8://Docs/a.txt", "a"), 0);
    EXPECT_NE(qorFileDelete("win8://Docs/a.txt"), 0);
    EXPECT_NE(qorFileMakeDirectory("win8://Docs/d"), 0);
    EXPECT_NE(qorFileRename("win8://Docs/a.txt", "win8://Docs/b.txt"), 0);
    // Property 1 asks whether a directory exists. The drive answers no even for the folder part of
    // a file it can read.
    EXPECT_EQ(qorFileGetFileInt("win8://Docs", 1), 0);
    EXPECT_EQ(qorFileListDirectory("win8://"), nullptr);
    EXPECT_EQ(qorFileGetError(), kFileErrorNotFound);
    // Still there, unchanged.
    int32_t h = qorFileOpen("win8://Docs/a.txt", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(readAll(h), "keep");
    qorFileClose(h);
}

TEST_F(KnownFolders, FrontEndFailuresAnswerAsFilesItDoesNotHave) {
    fake_->files["win8://Docs/a.txt"] = "data";
    registerFake();

    // When the lookup itself fails, the file seems not to exist. When only its stream fails, as
    // further down, the open still succeeds and the failure shows in reads and size.
    fake_->failGetFile = true;
    EXPECT_EQ(qorFileCheckExists("win8://Docs/a.txt"), 0);
    EXPECT_EQ(qorFileOpen("win8://Docs/a.txt", "rb"), 0);
    fake_->failGetFile = false;

    // The stream cannot be had: reads give nothing and the size is unknown. No open-file record leaks: more
    // opens than the pool holds all succeed.
    fake_->failOpenFile = true;
    EXPECT_EQ(qorFileGetFileInt("win8://Docs/a.txt", 4), -1);
    for (int i = 0; i < 40; ++i) {
        int32_t h = qorFileOpen("win8://Docs/a.txt", "rb");
        ASSERT_NE(h, 0) << i;
        char c;
        EXPECT_EQ(qorFileRead(&c, 1, 1, h), 0);
        EXPECT_EQ(qorFileGetSize(h), -1);
        EXPECT_EQ(qorFileClose(h), 0);
    }
    fake_->failOpenFile = false;

    // Here the stream opens, but the bytes of the filled buffer cannot be reached, so the read
    // must give 0 and not a count of bytes that were never copied.
    fake_->failBufferToBytes = true;
    int32_t h = qorFileOpen("win8://Docs/a.txt", "rb");
    ASSERT_NE(h, 0);
    char buf[4];
    EXPECT_EQ(qorFileRead(buf, 1, 4, h), 0);
    qorFileClose(h);
}

} // namespace
