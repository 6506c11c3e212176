// strScan on the configuration line pattern and strToDouble on setting values, each beside the C
// library's counterpart on the same input.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "core/text/str_number.h"
#include "core/text/str_scan.h"

namespace {

// The volatile pointer is loaded in each iteration, so the input is not a known constant inside
// the loop.
const char *volatile gLine = "  SurfaceWidth = [1280]";
const char *volatile gNumber = "1234.5678e-2";

// The widths 129 and 127 leave one byte in each buffer for the terminator. On gLine the key
// becomes "SurfaceWidth", which stops at the space, and the value "1280", which stops at the
// bracket. After the closing bracket %n stores 23, the characters consumed.
void strScanConfigLine(benchmark::State &state) {
    char key[130];
    char value[128];
    int consumed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(strScan(gLine, " %129[^= ] = [%127[^]]]%n", key, value, &consumed));
        benchmark::ClobberMemory();
    }
}

void sscanfConfigLine(benchmark::State &state) {
    char key[130];
    char value[128];
    int consumed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::sscanf(gLine, " %129[^= ] = [%127[^]]]%n", key, value, &consumed));
        benchmark::ClobberMemory();
    }
}

// The input has a fraction and an exponent, so both are parsed; its value is 12.345678. The null
// argument means no end position is wanted.
void strToDoubleValue(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(strToDouble(gNumber, nullptr));
}

void strtodValue(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(std::strtod(gNumber, nullptr));
}

} // namespace

BENCHMARK(strScanConfigLine)->Name("strScan/config line");
BENCHMARK(sscanfConfigLine)->Name("sscanf/config line");
BENCHMARK(strToDoubleValue)->Name("strToDouble");
BENCHMARK(strtodValue)->Name("strtod");
