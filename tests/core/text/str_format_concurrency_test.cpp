// The formatter and the scanner keep their state in the call (sink, number buffer, set table): threads
// formatting and scanning at once must never see each other's text.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/text/str_format.h"
#include "core/text/str_scan.h"

namespace {

TEST(StrFormatConcurrency, ThreadsFormatAndScanIndependently) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                char line[64];
                int value = t * 1000000 + i;
                std::string key = "key" + std::to_string(t);
                strFormatN(line, sizeof line, "%s = [%d %#x]", key.c_str(), value, value);
                char k[16] = {};
                char v[32] = {};
                int consumed = 0;
                int stored = strScan(line, " %15[^= ] = [%31[^]]]%n", k, v, &consumed);
                int decimal = -1;
                unsigned hex = 0;
                if (stored != 2 || key != k || strScan(v, "%d %x", &decimal, &hex) != 2 || decimal != value ||
                    hex != static_cast<unsigned>(value) || consumed != static_cast<int>(std::strlen(line))) {
                    failures.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
