#include "platform/win32/file_share.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"
#include "tests/platform/win32/win32_test_dir.h"

namespace {

using qor::win32::test::TempDir;

TEST(FileShareConcurrency, AtMostOneWriterAndNoReaderBesideIt) {
    TempDir dir;
    dir.write("f", "x");
    std::u16string path = dir.wide("f");
    std::atomic<int> writers{0}, readers{0}, violations{0}, writes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            bool writer = t % 2 == 0;
            // A writer goes on past its 300 tries until it has written once: on a busy machine the readers can
            // hold the file through all of them, and once they are done nothing keeps it out.
            bool wrote = false;
            for (int i = 0; i < 300 || (writer && !wrote); ++i) {
                HANDLE h = CreateFile2(path.c_str(), writer ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                                       writer ? OPEN_ALWAYS : OPEN_EXISTING, nullptr);
                if (h == INVALID_HANDLE_VALUE) {
                    ASSERT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
                    continue;
                }
                if (writer) {
                    if (writers.fetch_add(1) != 0 || readers.load() != 0)
                        violations.fetch_add(1);
                    DWORD n;
                    WriteFile(h, "y", 1, &n, nullptr);
                    writes.fetch_add(1);
                    wrote = true;
                    writers.fetch_sub(1);
                } else {
                    readers.fetch_add(1);
                    if (writers.load() != 0)
                        violations.fetch_add(1);
                    readers.fetch_sub(1);
                }
                CloseHandle(h);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_GT(writes.load(), 0);
}

TEST(FileShareConcurrency, CloseWhileAnotherThreadReadsIsSafe) {
    TempDir dir;
    dir.write("f", std::string(1 << 16, 'z'));
    std::u16string path = dir.wide("f");
    for (int round = 0; round < 50; ++round) {
        HANDLE h = CreateFile2(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::atomic<bool> go{false};
        std::thread reader([&] {
            go = true;
            char buf[256];
            DWORD n;
            // Either reads or finds the handle closed; never touches a closed descriptor.
            while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {
            }
        });
        while (!go) {
        }
        EXPECT_TRUE(CloseHandle(h));
        reader.join();
        // The file is free again once both are done.
        HANDLE w = CreateFile2(path.c_str(), GENERIC_WRITE, 0, OPEN_EXISTING, nullptr);
        EXPECT_NE(w, INVALID_HANDLE_VALUE);
        CloseHandle(w);
    }
}

} // namespace
