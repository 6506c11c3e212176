// Bounded smoke run for a fuzz target when libFuzzer is not available: replays the files named on the
// command line (a directory stands for every file in it: the target's seed corpus), then feeds seeded
// pseudo-random inputs to the target's entry point, so CI exercises every target.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    long runs = 10000;
    unsigned seed = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::strtol(argv[i] + 7, nullptr, 10);
        } else if (std::strncmp(argv[i], "--seed=", 7) == 0) {
            seed = static_cast<unsigned>(std::strtoul(argv[i] + 7, nullptr, 10));
        } else if (std::filesystem::is_directory(argv[i])) {
            std::vector<std::string> found;
            for (const auto &entry : std::filesystem::directory_iterator(argv[i])) {
                if (entry.is_regular_file())
                    found.push_back(entry.path().string());
            }
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    for (const std::string &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::mt19937 rng(seed);
    std::vector<uint8_t> buf;
    for (long r = 0; r < runs; ++r) {
        // Mostly short inputs, some long ones; printable-biased bytes reach deeper into text parsers.
        size_t len = (rng() % 8 == 0) ? rng() % 4096 : rng() % 64;
        buf.resize(len);
        for (auto &b : buf) {
            uint32_t v = rng();
            b = (v & 3) ? static_cast<uint8_t>(32 + (v >> 8) % 95) : static_cast<uint8_t>(v >> 8);
        }
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    std::printf("smoke: %ld random inputs and %zu files ran\n", runs, files.size());
    return 0;
}
