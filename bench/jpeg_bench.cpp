// JPEG stills: jpegDecode of a 1920 x 1080 cjpeg file beside a bare libjpeg jpeg_read_scanlines loop over the same
// bytes, and jpegScaleToSurface of a 640 x 480 image into 1280 x 720 surfaces (32- and 16-bit) beside pixman's
// bilinear scaler.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on
#include <pixman.h>

#include "win8/media/jpeg_image.h"

namespace {

// Times two jobs, decoding a JPEG file to RGB and scaling an RGB image onto a surface, each beside
// a library doing the same work. Both decoders get the same bytes, read from disk before timing
// starts, and report their speed in decoded bytes. Both scalers get the same generated picture and
// a benchmark argument that picks a 16-bit or 32-bit destination, and report destination pixels. A
// file that cannot be opened yields an empty vector here, which surfaces only when it is decoded.
std::vector<uint8_t> hdImage() {
    std::ifstream in(std::string(QOR_MEDIA_FIXTURES_DIR) + "/hd.jpg", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_JpegDecode1080p(benchmark::State &state) {
    const std::vector<uint8_t> bytes = hdImage();
    for (auto _ : state) {
        JpegPixels image;
        if (jpegDecode(&image, bytes.data(), bytes.size(), true) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.rows);
        jpegFreePixels(&image);
    }
    // The rate counts RGB output, 1920 * 1080 * 3 = 6,220,800 bytes a picture, not the compressed
    // input, so it compares directly with the libjpeg loop.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1920 * 1080 * 3);
}
BENCHMARK(BM_JpegDecode1080p)->Unit(benchmark::kMillisecond);

// The floor: libjpeg's own memory source and a scanline loop into one buffer, nothing else.
void BM_LibjpegScanlines1080p(benchmark::State &state) {
    const std::vector<uint8_t> bytes = hdImage();
    std::vector<uint8_t> out(1920 * 1080 * 3);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        // The error manager must be in place before jpeg_create_decompress, which already reports
        // its failures through it. The standard one ends the process on a fatal error, so there
        // are no result checks below.
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
        // Set after the header is read, because reading it fills in the default, and before the
        // start, which fixes the output format.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = out.data() + static_cast<size_t>(info.output_scanline) * info.output_width * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1920 * 1080 * 3);
}
BENCHMARK(BM_LibjpegScanlines1080p)->Unit(benchmark::kMillisecond);

constexpr int32_t kSrcW = 640, kSrcH = 480, kDstW = 1280, kDstH = 720;

std::vector<uint8_t> sourceRgb() {
    std::vector<uint8_t> rgb(static_cast<size_t>(kSrcW) * kSrcH * 3);
    // The shifted term moves the pattern on by one every 1024 bytes: byte 1024 is 7168 + 1, stored
    // as 1, where i * 7 alone would give 0.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 7 + (i >> 10));
    return rgb;
}

void BM_JpegScaleToSurface(benchmark::State &state) {
    const int32_t type = static_cast<int32_t>(state.range(0));
    const int32_t bytes = type == 0x422 ? 2 : 4;
    std::vector<uint8_t> rgb = sourceRgb();
    JpegPixels image;
    image.width = kSrcW;
    image.height = kSrcH;
    image.components = 3;
    // The pixels are borrowed from rgb, which frees them itself, so this image must not go to
    // jpegFreePixels.
    image.rows = rgb.data();
    std::vector<uint8_t> surface(static_cast<size_t>(kDstW) * kDstH * bytes);
    SurfaceTarget target;
    jpegTargetForBuffer(&target, surface.data(), kDstW, kDstH, kDstW * bytes, type, 0, 0, kDstW, kDstH);
    for (auto _ : state) {
        jpegScaleToSurface(image, target);
        benchmark::DoNotOptimize(surface.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDstW * kDstH);
}
BENCHMARK(BM_JpegScaleToSurface)->Arg(0x445)->Arg(0x422)->Unit(benchmark::kMillisecond);

// pixman's bilinear scaler over the same image (as 32-bit pixels: pixman has no 24-bit source) into the same
// destination formats.
void BM_PixmanBilinear(benchmark::State &state) {
    const bool sixteen = state.range(0) == 0x422;
    std::vector<uint32_t> src(static_cast<size_t>(kSrcW) * kSrcH);
    const std::vector<uint8_t> rgb = sourceRgb();
    // Packs three bytes into one word with red above green above blue: the first pixel's bytes 0,
    // 7, 14 become 0xFF00070E.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = 0xFF000000u | (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
    const int bytes = sixteen ? 2 : 4;
    std::vector<uint8_t> dst(static_cast<size_t>(kDstW) * kDstH * bytes);
    // pixman uses the vectors' memory without owning it, so src and dst must outlive both images.
    // Strides are in bytes.
    pixman_image_t *s = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSrcW, kSrcH, src.data(), kSrcW * 4);
    pixman_image_t *d = pixman_image_create_bits(sixteen ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8, kDstW, kDstH,
                                                 reinterpret_cast<uint32_t *>(dst.data()), kDstW * bytes);
    pixman_transform_t t;
    // A pixman transform maps destination coordinates to source ones, so enlarging needs factors
    // below one: 640 / 1280 = 0.5 and 480 / 720 = 0.667. Destination column 100 samples near
    // source column 50.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kSrcW) / kDstW),
                                pixman_double_to_fixed(double(kSrcH) / kDstH));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kDstW, kDstH);
        benchmark::DoNotOptimize(dst.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDstW * kDstH);
}
BENCHMARK(BM_PixmanBilinear)->Arg(0x445)->Arg(0x422)->Unit(benchmark::kMillisecond);

} // namespace
