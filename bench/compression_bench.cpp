// Stream decompression with 4 KiB reads beside zlib's inflate and liblzma's lzma_code on the same data.
#include <benchmark/benchmark.h>

#include <lzma.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/data/data_compression.h"

namespace {

// Measures how fast 4 MiB of plain text comes out of a zlib stream and an LZMA stream in 4 KiB
// pieces, through the project's stream calls and through the libraries directly. Each compressed
// form is built once, on first use, and kept in a function-local static, so no compression falls
// inside a timed loop. Both sides of a pair decode the same data: the stream calls pull it through
// a read callback, while the reference gets it as one block of memory. Rates count plain bytes,
// not compressed ones.
constexpr size_t kPlainSize = 4u << 20;
constexpr int32_t kReadSize = 4096;

std::vector<uint8_t> plain() {
    std::mt19937 rng(1);
    std::vector<uint8_t> out(kPlainSize);
    // The literal has 16 characters before its terminator, so a remainder of 0 to 15 never picks
    // the closing zero. The fixed seed gives the same bytes on every run, and the small alphabet
    // lets them shrink to under half.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>("qor stream data "[rng() % 16]);
    return out;
}

const std::vector<uint8_t> &zlibData() {
    static std::vector<uint8_t> out = [] {
        std::vector<uint8_t> p = plain();
        uLongf size = compressBound(p.size());
        std::vector<uint8_t> o(size);
        // size goes in as the room available and comes back as the bytes written, so the vector is
        // cut to it afterwards.
        compress2(o.data(), &size, p.data(), p.size(), 6);
        o.resize(size);
        return o;
    }();
    return out;
}

// Raw LZMA1 with a 13-byte header carrying the real size, and the raw body alone for the reference.
struct LzmaData {
    std::vector<uint8_t> alone;
    size_t headerSize = 13;
};

const LzmaData &lzmaData() {
    static LzmaData out = [] {
        std::vector<uint8_t> p = plain();
        lzma_options_lzma options;
        lzma_lzma_preset(&options, 6);
        // Has to be set before the encoder starts: the same value goes into the header below, from
        // which the decoder sizes its window.
        options.dict_size = 1 << 20;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream strm = LZMA_STREAM_INIT;
        if (lzma_raw_encoder(&strm, filters) != LZMA_OK)
            std::abort();
        std::vector<uint8_t> body(p.size() + 4096);
        strm.next_in = p.data();
        strm.avail_in = p.size();
        strm.next_out = body.data();
        strm.avail_out = body.size();
        // The whole input goes in with one call. LZMA_STREAM_END means that all of the output
        // fitted; a full output buffer would return LZMA_OK and abort here.
        if (lzma_code(&strm, LZMA_FINISH) != LZMA_STREAM_END)
            std::abort();
        body.resize(strm.total_out);
        lzma_end(&strm);
        LzmaData d;
        // Preset 6 has lc 3, lp 0 and pb 2, so this byte is (2 * 5 + 0) * 9 + 3 = 93. The
        // dictionary size follows in four bytes and the plain size in eight, lowest byte first: 1
        // + 4 + 8 = 13.
        d.alone.push_back(static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc));
        for (int i = 0; i < 4; ++i)
            d.alone.push_back(static_cast<uint8_t>(options.dict_size >> (8 * i)));
        for (int i = 0; i < 8; ++i)
            d.alone.push_back(static_cast<uint8_t>(static_cast<uint64_t>(p.size()) >> (8 * i)));
        d.alone.insert(d.alone.end(), body.begin(), body.end());
        return d;
    }();
    return out;
}

struct Source {
    const std::vector<uint8_t> *data;
    size_t pos;
};

int32_t sourceRead(CompressionReadRequest *request, void *user) {
    auto *s = static_cast<Source *>(user);
    // Gives what is asked for or what is left, whichever is less, so pos stops at the end of the
    // data and further calls return 0.
    size_t n = std::min<size_t>(static_cast<size_t>(request->length), s->data->size() - s->pos);
    std::memcpy(request->buffer, s->data->data() + s->pos, n);
    s->pos += n;
    return static_cast<int32_t>(n);
}

void streamRead(benchmark::State &state, const std::vector<uint8_t> &data) {
    compressionModuleStart();
    std::vector<uint8_t> buffer(kReadSize);
    for (auto _ : state) {
        Source source{&data, 0};
        int32_t handle = qorCompressionStreamOpen(0, sourceRead, &source);
        for (;;) {
            // length carries the room in and the byte count out, so it is set again before each
            // read.
            int32_t length = kReadSize;
            if (qorCompressionStreamRead(handle, buffer.data(), &length) != 0 || length == 0)
                break;
        }
        qorCompressionStreamClose(handle);
        benchmark::DoNotOptimize(buffer.data());
    }
    compressionModuleStop();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPlainSize));
}

void BM_StreamReadZlib(benchmark::State &state) { streamRead(state, zlibData()); }
void BM_StreamReadLzma(benchmark::State &state) { streamRead(state, lzmaData().alone); }

void BM_ReferenceInflate(benchmark::State &state) {
    const auto &data = zlibData();
    std::vector<uint8_t> buffer(kReadSize);
    for (auto _ : state) {
        z_stream zs{};
        inflateInit(&zs);
        zs.next_in = const_cast<Bytef *>(data.data());
        zs.avail_in = static_cast<uInt>(data.size());
        int ret = Z_OK;
        // Z_OK means that there is more to come; Z_STREAM_END or an error ends the loop.
        while (ret == Z_OK) {
            zs.next_out = buffer.data();
            zs.avail_out = kReadSize;
            ret = inflate(&zs, Z_NO_FLUSH);
        }
        inflateEnd(&zs);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPlainSize));
}

void BM_ReferenceLzmaCode(benchmark::State &state) {
    const auto &d = lzmaData();
    std::vector<uint8_t> buffer(kReadSize);
    for (auto _ : state) {
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        // Reads the properties byte and the dictionary size, 5 of the 13 header bytes. With no
        // allocator given, the options come from malloc, hence the plain free below.
        lzma_properties_decode(&filters[0], nullptr, d.alone.data(), 5);
        lzma_stream strm = LZMA_STREAM_INIT;
        if (lzma_raw_decoder(&strm, filters) != LZMA_OK)
            std::abort();
        free(filters[0].options);
        strm.next_in = d.alone.data() + d.headerSize;
        strm.avail_in = d.alone.size() - d.headerSize;
        lzma_ret ret = LZMA_OK;
        while (ret == LZMA_OK) {
            strm.next_out = buffer.data();
            strm.avail_out = kReadSize;
            ret = lzma_code(&strm, LZMA_RUN);
        }
        lzma_end(&strm);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPlainSize));
}

} // namespace

BENCHMARK(BM_StreamReadZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamReadLzma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceLzmaCode)->Unit(benchmark::kMillisecond);
