// The presenter's own work on a 1280x720 frame (the map copy, with equal and with unequal pitches, and the
// adoption check's table) beside one memcpy of the frame; and the software display's rasteriser drawing the
// frame's quad, separately, since it stands in for a GPU.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/d3d11/host.h"
#include "platform/d3d11/raster.h"
#include "win8/surface/d3d11/d3d11_presenter.h"

namespace {

constexpr std::size_t kW = 1280, kH = 720, kRow = kW * 4;

void BM_FrameMemcpy(benchmark::State &state) {
    std::vector<std::uint8_t> src(kRow * kH, 1), dst(kRow * kH);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
BENCHMARK(BM_FrameMemcpy);

// range(0): the texture's row pitch alignment (0: the same pitch as the device buffer).
void BM_PresenterMapCopy(benchmark::State &state) {
    std::size_t align = static_cast<std::size_t>(state.range(0));
    std::size_t pitch = align ? (kRow + 64 + align - 1) / align * align : kRow;
    std::vector<std::uint8_t> src(kRow * kH, 1), dst(pitch * kH);
    for (auto _ : state) {
        d3dCopyDeviceRows(dst.data(), pitch, src.data(), kRow, kH);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
BENCHMARK(BM_PresenterMapCopy)->Arg(0)->Arg(256);

void BM_PresenterAdoptionCheck(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(d3dFormatOfPixelType(static_cast<std::int32_t>(state.iterations() & 1 ? 1058 : 1093)));
}
BENCHMARK(BM_PresenterAdoptionCheck);

void BM_RasteriseFrameQuad(benchmark::State &state) {
    std::vector<std::uint8_t> texels(kRow * kH, 0x40), target(kRow * kH);
    d3d11sw::TextureView tex{texels.data(), kW, kH, static_cast<UINT>(kRow), DXGI_FORMAT_B8G8R8A8_UNORM};
    d3d11sw::TargetView out{target.data(), kW, kH, static_cast<UINT>(kRow)};
    const D3D11_VIEWPORT vp{0, 0, float(kW), float(kH), 0, 1};
    const d3d11sw::ClipVertex q[4] = {
        {-1, -1, 0, 1, 0, 1}, {-1, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 1, 0}, {1, -1, 0, 1, 1, 1}};
    const d3d11sw::ClipVertex a[3] = {q[0], q[1], q[2]}, b[3] = {q[0], q[2], q[3]};
    for (auto _ : state) {
        d3d11sw::drawTriangle(out, vp, a, tex);
        d3d11sw::drawTriangle(out, vp, b, tex);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kW * kH));
}
BENCHMARK(BM_RasteriseFrameQuad)->Unit(benchmark::kMillisecond);

} // namespace
