// The folded-name cache shared by threads: lookups in other cases run while other threads make and rename
// entries of the same folders, through the file calls and behind their back; a name made before a lookup began
// is always found under its spelling on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/path_fold.h"
#include "tests/platform/win32/win32_test_dir.h"

namespace {

using namespace qor::win32;
using qor::win32::test::settle;
using qor::win32::test::TempDir;

constexpr int kFolders = 3;
constexpr int kNamesPerFolder = 60;

std::string folderName(int f) { return "Folder" + std::to_string(f); }
std::string entryName(int i) { return "Entry" + std::to_string(i) + ".Dat"; }
std::string lowered(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

TEST(FoldedNamesConcurrency, NamesMadeBeforeALookupAreFoundWhileOthersChangeTheFolders) {
    TempDir dir;
    for (int f = 0; f < kFolders; ++f) {
        dir.mkdir(folderName(f));
        dir.write(folderName(f) + "/Seed", "");
    }
    // Each folder's table is kept before the changes start, so each change has a kept table to outdate.
    for (int f = 0; f < kFolders; ++f) {
        ASSERT_NO_FATAL_FAILURE(settle(dir.at(folderName(f))));
        ASSERT_EQ(resolvePathIgnoringCase(dir.at(folderName(f) + "/SEED")), dir.at(folderName(f) + "/Seed"));
    }
    // made[f]: how many entries of folder f exist for certain (each made, then counted).
    std::atomic<int> made[kFolders] = {};
    std::atomic<bool> failed{false};
    std::vector<std::thread> makers;
    for (int f = 0; f < kFolders; ++f) {
        makers.emplace_back([&, f] {
            for (int i = 0; i < kNamesPerFolder; ++i) {
                const std::string rel = folderName(f) + "/" + entryName(i);
                // Folder 0 changes only behind the cache's back, folder 1 only through the file calls, the
                // others both ways.
                const bool throughCalls = f == 1 || (f > 1 && i % 2 == 1);
                if (throughCalls) {
                    // Through the file calls: made under a temporary name, then renamed into place.
                    const std::string temp = folderName(f) + "/tmp" + std::to_string(i);
                    HANDLE h = CreateFile2(dir.wide(temp).c_str(), GENERIC_WRITE, 0, CREATE_NEW, nullptr);
                    if (h == INVALID_HANDLE_VALUE || !CloseHandle(h) ||
                        !MoveFileExW(dir.wide(temp).c_str(), dir.wide(rel).c_str(), 0))
                        failed = true;
                } else {
                    dir.write(rel, "x"); // behind the cache's back
                }
                made[f].store(i + 1, std::memory_order_release);
            }
        });
    }
    std::vector<std::thread> lookers;
    for (int t = 0; t < 4; ++t) {
        lookers.emplace_back([&, t] {
            for (int round = 0; round < 400; ++round) {
                const int f = (round + t) % kFolders;
                const int known = made[f].load(std::memory_order_acquire);
                if (known == 0)
                    continue;
                const int i = (round * 7 + t) % known;
                const std::string want = dir.at(folderName(f) + "/" + entryName(i));
                const std::string query = dir.path() + "/" + lowered(folderName(f) + "/" + entryName(i));
                if (resolvePathIgnoringCase(query) != want)
                    failed = true;
            }
        });
    }
    for (auto &m : makers)
        m.join();
    for (auto &l : lookers)
        l.join();
    EXPECT_FALSE(failed.load());
    for (int f = 0; f < kFolders; ++f)
        EXPECT_EQ(resolvePathIgnoringCase(dir.path() + "/" + lowered(folderName(f) + "/" + entryName(0))),
                  dir.at(folderName(f) + "/" + entryName(0)));
}

} // namespace
