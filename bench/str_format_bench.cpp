// strFormatN on the runtime's typical formats, each beside the C library's snprintf on the same format
// and arguments (the formats use only conversions on which the two dialects agree).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "core/text/str_format.h"

namespace {

// The two function pointers format the same thing, one through strFormatN and the other through
// snprintf, into a buffer of the given size.
struct Pattern {
    const char *name;
    int (*ours)(char *, size_t);
    int (*reference)(char *, size_t);
};

// The format and its arguments are pasted into both lambdas, so the two sides cannot drift apart.
// The lambdas capture nothing, as conversion to a function pointer requires, so arguments must be
// constants or globals. They are evaluated afresh on every call.
#define PATTERN(label, ...)                                                                                            \
    Pattern {                                                                                                          \
        label, [](char *b, size_t n) { return strFormatN(b, n, __VA_ARGS__); },                                        \
            [](char *b, size_t n) { return std::snprintf(b, n, __VA_ARGS__); }                                         \
    }

// The pointer itself is volatile and is read again on each call, which keeps the compiler from
// formatting a known string in advance.
const char *volatile gPath = "levels/world1/map03.dat";
volatile int gIndex = 3;

// The benchmark argument is an index into this table. With gIndex at 3, the message row gives
// "file error 6 opening 'levels/world1/map03.dat' (handle 1003)".
const Pattern kPatterns[] = {
    PATTERN("setting name", "MemSize%d", gIndex),
    PATTERN("drive path", "ram://%s", gPath),
    PATTERN("joined path", "%s/%s.%s", "rom://data", "textures", "png"),
    PATTERN("message", "file error %d opening '%s' (handle %d)", 6, gPath, 1000 + gIndex),
    PATTERN("hex and padding", "heap %2d: %08x bytes at offset %#x", gIndex, 0x3F00u, 0x1234u),
    PATTERN("64-bit value", "free space %lld bytes", static_cast<long long>(123456789012LL)),
};

void runOurs(benchmark::State &state) {
    const Pattern &p = kPatterns[state.range(0)];
    char buffer[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.ours(buffer, sizeof buffer));
        // Makes the compiler treat the buffer's contents as used, so the writes are kept.
        benchmark::ClobberMemory();
    }
    state.SetLabel(p.name);
}

void runSnprintf(benchmark::State &state) {
    const Pattern &p = kPatterns[state.range(0)];
    char buffer[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.reference(buffer, sizeof buffer));
        benchmark::ClobberMemory();
    }
    state.SetLabel(p.name);
}

// Registers one run per table row; the count follows the table, so a new row needs no change here.
void patterns(benchmark::internal::Benchmark *b) {
    for (int i = 0; i < static_cast<int>(sizeof kPatterns / sizeof kPatterns[0]); ++i)
        b->Arg(i);
}

} // namespace

BENCHMARK(runOurs)->Name("strFormatN")->Apply(patterns);
BENCHMARK(runSnprintf)->Name("snprintf")->Apply(patterns);
