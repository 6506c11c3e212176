// A 1280x720 frame into the 32-bit device buffer, for each quarter turn, from RGB565, 4444, 888 and 32-bit types,
// beside a memcpy of the same bytes (the floor) and a straightforward per-pixel loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "win8/surface/surface_pixel_convert.h"

using namespace qor;

namespace {

constexpr int32_t kW = 1280;
constexpr int32_t kH = 720;

struct Frame {
    std::vector<uint8_t> src, dst;
    // These views hold raw pointers into src and dst, so neither vector may be resized once the
    // constructor has filled them in.
    SurfaceBuffer s, d;
    Frame(int32_t srcType, int32_t dstType, int32_t r) {
        const int32_t sb = pixelBytesPerPixel(srcType), db = pixelBytesPerPixel(dstType);
        // An odd quarter turn swaps the sides: r = 1 or 3 gives a 720x1280 destination, r = 0 or 2
        // keeps 1280x720.
        const int32_t dw = r & 1 ? kH : kW, dh = r & 1 ? kW : kH;
        src.resize(size_t(kW) * kH * sb);
        dst.resize(size_t(dw) * dh * db);
        // The fixed seed gives each run the same pixels, so timings differ by the work and not by
        // the data.
        std::mt19937 rng(1);
        for (auto &b : src)
            b = uint8_t(rng());
        s = {kW, kH, kW * sb, srcType, src.data()};
        d = {dw, dh, dw * db, dstType, dst.data()};
    }
};

void bytesProcessed(benchmark::State &state, const Frame &f) {
    // Throughput counts destination bytes only, so conversions from narrow and wide sources into
    // the same type can be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.dst.size()));
}

void BM_Convert(benchmark::State &state, int32_t srcType, int32_t dstType) {
    const int32_t r = int32_t(state.range(0));
    Frame f(srcType, dstType, r);
    for (auto _ : state) {
        pixelConvertBuffer(f.s, f.d, r);
        benchmark::ClobberMemory();
    }
    bytesProcessed(state, f);
}

// The floor: moving the destination's bytes once.
void BM_Memcpy(benchmark::State &state) {
    // Equal types and no turn make both buffers the same size, which lets the copy below take its
    // length from dst alone.
    Frame f(1093, 1093, 0);
    for (auto _ : state) {
        std::memcpy(f.dst.data(), f.src.data(), f.dst.size());
        benchmark::ClobberMemory();
    }
    bytesProcessed(state, f);
}

// The plain loop a first version would write: per pixel, unpack and pack through the public routines.
void BM_PerPixelLoop(benchmark::State &state, int32_t srcType) {
    const int32_t r = int32_t(state.range(0));
    Frame f(srcType, 1093, r);
    const int32_t sb = pixelBytesPerPixel(srcType);
    for (auto _ : state) {
        for (int32_t y = 0; y < f.d.height; ++y)
            for (int32_t x = 0; x < f.d.width; ++x) {
                // The loop walks the destination and works back to the source pixel. With r = 1,
                // destination (0, 0) reads source (0, 719) and destination (719, 0) reads source
                // (0, 0).
                int32_t sx = x, sy = y;
                if (r == 1)
                    sx = y, sy = kH - 1 - x;
                if (r == 2)
                    sx = kW - 1 - x, sy = kH - 1 - y;
                if (r == 3)
                    sx = kW - 1 - y, sy = x;
                // Pixels narrower than four bytes fill only part of v, so the rest must start at
                // zero.
                uint32_t v = 0;
                std::memcpy(&v, f.src.data() + size_t(sy) * f.s.pitch + size_t(sx) * sb, size_t(sb));
                uint8_t cr = 0, cg = 0, cb = 0;
                pixelUnpack(srcType, v, &cr, &cg, &cb);
                const uint32_t out = pixelPack(1093, cr, cg, cb);
                std::memcpy(f.dst.data() + size_t(y) * f.d.pitch + size_t(x) * 4, &out, 4);
            }
        benchmark::ClobberMemory();
    }
    bytesProcessed(state, f);
}

} // namespace

BENCHMARK(BM_Memcpy);
// DenseRange runs the benchmark once for each of 0, 1, 2 and 3, which arrive as state.range(0),
// the quarter turn.
BENCHMARK_CAPTURE(BM_Convert, rgb565_to_xrgb8888, 1058, 1093)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_PerPixelLoop, rgb565, 1058)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_Convert, xrgb8888_to_xrgb8888, 1093, 1093)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_Convert, rgbx8888_to_xrgb8888, 1095, 1093)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_PerPixelLoop, rgbx8888, 1095)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_Convert, rgb444_to_xrgb8888, 1057, 1093)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_Convert, rgb888_to_xrgb8888, 1077, 1093)->DenseRange(0, 3);
