// Streams and the one-call decompression over arbitrary bytes: the first byte picks the type and the second
// the read size. Any read past a buffer is caught by AddressSanitizer;
// output of zlib streams is checked against zlib's own inflation of the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "core/api/api_errors.h"
#include "core/data/data_compression.h"

namespace {

// Read cursor over the compressed bytes, with pos never above size. The stream keeps a pointer to
// it, so it must outlive the handle.
struct Feed {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

// Hands out at most what is left and returns 0 at the end: 10 bytes read in fours give 4, 4, 2, 0.
int32_t feedRead(CompressionReadRequest *request, void *user) {
    auto *f = static_cast<Feed *>(user);
    size_t n = std::min<size_t>(static_cast<size_t>(request->length), f->size - f->pos);
    std::memcpy(request->buffer, f->data + f->pos, n);
    f->pos += n;
    return static_cast<int32_t>(n);
}

bool started = [] {
    compressionModuleStart();
    // Output blocks come from realloc, which is why the decompressed output below is released with
    // std::free.
    compressionSetBlockFunctions([](void *p, int32_t size) { return std::realloc(p, static_cast<size_t>(size)); },
                                 [](void *p) { std::free(p); });
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    int32_t type = data[0] % 5;
    // Between 1 and 5000: a byte of 0 gives 1, a byte of 200 gives 7400 % 5000 + 1 = 2401.
    int32_t readSize = 1 + (data[1] * 37) % 5000;
    const uint8_t *body = data + 2;
    size_t bodySize = size - 2;

    Feed feed{body, bodySize, 0};
    int32_t handle = qorCompressionStreamOpen(type, feedRead, &feed);
    std::vector<uint8_t> produced;
    if (handle != 0) {
        std::vector<uint8_t> buffer(static_cast<size_t>(readSize));
        for (int i = 0; i < 100000; ++i) {
            // Capacity on the way in, bytes produced on the way out, so it has to be reset before
            // each read.
            int32_t length = readSize;
            if (qorCompressionStreamRead(handle, buffer.data(), &length) != 0 || length == 0)
                break;
            if (length < 0 || length > readSize)
                std::abort();
            produced.insert(produced.end(), buffer.begin(), buffer.begin() + length);
            // Stops highly expanding input at 16 MiB; such output is not compared with zlib's.
            if (produced.size() > (1u << 24))
                break;
        }
        // Asked before the close, while the handle is still valid.
        bool zlib = compressionStreamType(handle) == kCompressionZlib;
        qorCompressionStreamClose(handle);
        if (zlib && produced.size() < (1u << 24)) {
            // zlib's own inflation must start with the same bytes.
            std::vector<uint8_t> reference(produced.size() + 1);
            z_stream zs{};
            inflateInit(&zs);
            zs.next_in = const_cast<Bytef *>(body);
            zs.avail_in = static_cast<uInt>(bodySize);
            zs.next_out = reference.data();
            // Limited to what the stream produced, so zlib stops at the same count and a shortfall
            // means the stream gave bytes zlib did not.
            zs.avail_out = static_cast<uInt>(produced.size());
            // The result is ignored because damaged or truncated input can still yield a valid
            // beginning, and only that is compared.
            inflate(&zs, Z_NO_FLUSH);
            size_t got = produced.size() - zs.avail_out;
            inflateEnd(&zs);
            if (got != produced.size() || (got > 0 && std::memcmp(reference.data(), produced.data(), got) != 0))
                std::abort();
        }
    }

    void *output = nullptr;
    int32_t outputLength = 0;
    if (qorCompressionDecompress(body, static_cast<int32_t>(bodySize), &output, &outputLength, type) == 0) {
        if (outputLength < 0 || (outputLength > 0 && output == nullptr))
            std::abort();
        // Writing the whole output lets AddressSanitizer catch a reported length larger than the
        // block.
        if (outputLength > 0)
            std::memset(output, 0, static_cast<size_t>(outputLength));
    }
    // Also reached after a failure; output starts as null, which free accepts.
    std::free(output);
    qorCompressionGetError();
    return 0;
}
