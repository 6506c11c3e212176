// Cost of the Win32 file stand-ins over the POSIX calls they make: an open and close through CreateFile2
// (path conversion, exact lookup, share table, handle) beside open/close, and the case-folding lookup of a
// name spelt in another case in a folder of 1000 entries beside a plain stat of the exact name.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/files.h"
#include "platform/win32/path_fold.h"

namespace {

struct Folder {
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qor_bench_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path = pattern;
        for (int i = 0; i < 1000; ++i)
            std::ofstream(path + "/Entry" + std::to_string(i) + ".dat") << "x";
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

Folder &folder() {
    static Folder f;
    return f;
}

std::u16string widen(const std::string &s) {
    std::u16string out;
    qor::win32::utf16FromUtf8(s, out);
    return out;
}

void BM_CreateFile2Close(benchmark::State &state) {
    std::u16string path = widen(folder().path + "/Entry500.dat");
    for (auto _ : state) {
        HANDLE h = CreateFile2(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr);
        benchmark::DoNotOptimize(h);
        CloseHandle(h);
    }
}
BENCHMARK(BM_CreateFile2Close);

void BM_ReferencePosixOpenClose(benchmark::State &state) {
    std::string path = folder().path + "/Entry500.dat";
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(fd);
        ::close(fd);
    }
}
BENCHMARK(BM_ReferencePosixOpenClose);

void BM_ResolveOtherCase(benchmark::State &state) {
    std::string path = folder().path + "/entry500.DAT";
    for (auto _ : state)
        benchmark::DoNotOptimize(qor::win32::resolvePathIgnoringCase(path));
}
BENCHMARK(BM_ResolveOtherCase);

void BM_ResolveExactCase(benchmark::State &state) {
    std::string path = folder().path + "/Entry500.dat";
    for (auto _ : state)
        benchmark::DoNotOptimize(qor::win32::resolvePathIgnoringCase(path));
}
BENCHMARK(BM_ResolveExactCase);

void BM_ReferenceStatExact(benchmark::State &state) {
    std::string path = folder().path + "/Entry500.dat";
    struct stat st;
    for (auto _ : state)
        benchmark::DoNotOptimize(::stat(path.c_str(), &st));
}
BENCHMARK(BM_ReferenceStatExact);

} // namespace
