// The folded-name cache under the case-insensitive lookups: a warm directory answers without being read
// again, and whatever changes it, the host behind the cache's back or this process's own file calls, is seen
// by the very next lookup, plain or confined to a folder.
#include "platform/win32/folded_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "platform/win32/files.h"
#include "platform/win32/path_beneath.h"
#include "platform/win32/path_fold.h"
#include "tests/platform/win32/win32_test_dir.h"

namespace {

using namespace qor::win32;
using qor::win32::test::settle;
using qor::win32::test::TempDir;

enum class Lookup { Plain, Beneath };

// A folder "Box" with Old.txt, Gone.txt and Same, looked up one way.
class FoldedNames : public ::testing::TestWithParam<Lookup> {
protected:
    void SetUp() override { prepare(); }
    // A fresh Box, settled.
    void prepare() {
        std::filesystem::remove_all(dir_.at("Box"));
        if (folder_ >= 0)
            ::close(folder_);
        dir_.mkdir("Box");
        dir_.write("Box/Old.txt", "o");
        dir_.write("Box/Gone.txt", "g");
        dir_.write("Box/Same", "s");
        folder_ = ::open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder_, 0);
        settle(dir_.at("Box"));
    }
    void TearDown() override {
        if (folder_ >= 0)
            ::close(folder_);
    }

    // The spelling on disk of Box/<name>, below the temporary folder.
    std::string resolve(const std::string &name) const {
        if (GetParam() == Lookup::Plain) {
            const std::string full = resolvePathIgnoringCase(dir_.at("Box/" + name));
            return full.substr(dir_.path().size() + 1);
        }
        return resolveBeneathIgnoringCase(folder_, "box/" + name);
    }

    // Looks names up until the table of Box is kept, then checks that a lookup no longer reads it.
    void warm() {
        ASSERT_EQ(resolve("old.TXT"), "Box/Old.txt");
        const size_t reads = foldedNameStats().directoryReads;
        ASSERT_EQ(resolve("GONE.txt"), "Box/Gone.txt");
        ASSERT_EQ(resolve("same"), "Box/Same");
        EXPECT_EQ(foldedNameStats().directoryReads, reads) << "a warm directory was read again";
    }

    TempDir dir_;
    int folder_ = -1;
};

struct Change {
    const char *name;
    std::function<void(const TempDir &)> apply;
    const char *query;
    const char *expected; // below the temporary folder
};

// Changes made by the host, through POSIX calls, behind the cache's back.
const Change kHostChanges[] = {
    {"Created", [](const TempDir &d) { d.write("Box/Fresh.txt", "f"); }, "fresh.TXT", "Box/Fresh.txt"},
    {"RenamedFrom",
     [](const TempDir &d) { ASSERT_EQ(::rename(d.at("Box/Old.txt").c_str(), d.at("Box/New.txt").c_str()), 0); },
     "old.txt", "Box/old.txt"},
    {"RenamedTo",
     [](const TempDir &d) { ASSERT_EQ(::rename(d.at("Box/Old.txt").c_str(), d.at("Box/New.txt").c_str()), 0); },
     "NEW.txt", "Box/New.txt"},
    {"Deleted", [](const TempDir &d) { ASSERT_EQ(::unlink(d.at("Box/Gone.txt").c_str()), 0); }, "gone.txt",
     "Box/gone.txt"},
    // A twin that sorts before the known spelling takes over the answer.
    {"TwinCreated", [](const TempDir &d) { d.write("Box/SAME", "t"); }, "same", "Box/SAME"},
    {"RecasedInPlace",
     [](const TempDir &d) { ASSERT_EQ(::rename(d.at("Box/Same").c_str(), d.at("Box/SAMe").c_str()), 0); }, "same",
     "Box/SAMe"},
    {"FolderReplaced",
     [](const TempDir &d) {
         d.mkdir("Other");
         d.write("Other/Only.txt", "x");
         std::filesystem::remove_all(d.at("Box"));
         ASSERT_EQ(::rename(d.at("Other").c_str(), d.at("Box").c_str()), 0);
     },
     "ONLY.txt", "Box/Only.txt"},
};

TEST_P(FoldedNames, HostChangesBehindTheCacheAreSeenAtOnce) {
    for (const Change &change : kHostChanges) {
        SCOPED_TRACE(change.name);
        prepare();
        warm();
        change.apply(dir_);
        EXPECT_EQ(resolve(change.query), change.expected);
    }
}

// The runtime's own calls: each drops the table of the folder it changed, and the next lookup sees the change.
TEST_P(FoldedNames, OwnChangesDropTheFolderTable) {
    const struct {
        const char *name;
        std::function<bool(const TempDir &)> apply;
        const char *query;
        const char *expected;
    } cases[] = {
        {"CreateFile2",
         [](const TempDir &d) {
             HANDLE h = CreateFile2(d.wide("Box/Made.txt").c_str(), GENERIC_WRITE, 0, CREATE_NEW, nullptr);
             return h != INVALID_HANDLE_VALUE && CloseHandle(h);
         },
         "MADE.txt", "Box/Made.txt"},
        {"MoveFileEx",
         [](const TempDir &d) {
             return MoveFileExW(d.wide("Box/Old.txt").c_str(), d.wide("Box/Moved.txt").c_str(), 0) != FALSE;
         },
         "moved.TXT", "Box/Moved.txt"},
        {"DeleteFile", [](const TempDir &d) { return DeleteFileW(d.wide("Box/Gone.txt").c_str()) != FALSE; },
         "gone.txt", "Box/gone.txt"},
        {"CreateDirectory",
         [](const TempDir &d) { return CreateDirectoryW(d.wide("Box/Sub").c_str(), nullptr) != FALSE; }, "SUB",
         "Box/Sub"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        warm();
        const size_t kept = foldedNameStats().directories;
        ASSERT_TRUE(c.apply(dir_));
        EXPECT_EQ(foldedNameStats().directories, kept - 1);
        EXPECT_EQ(resolve(c.query), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Lookups, FoldedNames, ::testing::Values(Lookup::Plain, Lookup::Beneath),
                         [](const auto &info) { return info.param == Lookup::Plain ? "Plain" : "Beneath"; });

TEST(FoldedNameCache, KeepsABoundedNumberOfFolders) {
    TempDir dir;
    constexpr int kFolders = 100;
    for (int i = 0; i < kFolders; ++i) {
        dir.mkdir("F" + std::to_string(i));
        dir.write("F" + std::to_string(i) + "/Name", "");
    }
    for (int i = 0; i < kFolders; ++i)
        settle(dir.at("F" + std::to_string(i)));
    for (int i = 0; i < kFolders; ++i)
        ASSERT_EQ(resolvePathIgnoringCase(dir.at("F" + std::to_string(i) + "/NAME")),
                  dir.at("F" + std::to_string(i) + "/Name"));
    const FoldedNameStats stats = foldedNameStats();
    EXPECT_GT(stats.directories, 0u);
    EXPECT_LT(stats.directories, static_cast<size_t>(kFolders));
    // The most recent folders are the ones kept: the last answers without a read.
    const size_t reads = stats.directoryReads;
    EXPECT_EQ(resolvePathIgnoringCase(dir.at("F99/name")), dir.at("F99/Name"));
    EXPECT_EQ(foldedNameStats().directoryReads, reads);
    // The first was pushed out and is read again.
    EXPECT_EQ(resolvePathIgnoringCase(dir.at("F0/name")), dir.at("F0/Name"));
    EXPECT_EQ(foldedNameStats().directoryReads, reads + 1);
}

TEST(FoldedNameCache, MalformedNamesMatchNothing) {
    TempDir dir;
    dir.write("Plain", "");
    dir.write("bad\xff", "");
    settle(dir.path());
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(foldedEntryOfPath(dir.path(), "PLAIN"), "Plain");
        EXPECT_EQ(foldedEntryOfPath(dir.path(), "BAD\xff"), "");
        EXPECT_EQ(foldedEntryOfPath(dir.path(), "\xc3"), "");
    }
}

} // namespace
