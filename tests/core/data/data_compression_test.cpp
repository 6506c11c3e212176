/*
 * Tests the decompression streams and the one-call decompressor by packing data with zlib and
 * liblzma, unpacking it through the runtime and comparing the bytes. Input reaches a stream
 * through a callback, played here by Source, which also counts calls made after a short delivery.
 * readAll pulls a stream to its end, and expectError checks the module's stored error. Tests of
 * the one-call form hook the block allocator to see its growth and frees, and the last ones watch
 * whether the API lock is held inside the callback. Sources must outlive their streams, which get
 * just their address.
 */
#include "core/data/data_compression.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/api/api_errors.h"
#include "core/api/api_lock.h"
#include "core/device/device_core.h"
#include "support/core_test_environment.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes sampleText(size_t size, uint32_t seed = 7) {
    // Words from a small vocabulary with random separators: compressible but not trivially.
    static const char *const kWords[] = {"alpha", "beta", "gamma", "delta", "qor", "stream", "block", "\n"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        const char *w = kWords[rng() % 8];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(static_cast<uint8_t>(' ' + rng() % 3));
    }
    out.resize(size);
    return out;
}

// Random bytes hardly compress, so the packed size stays close to size; tests that need a known
// packed length or stored deflate blocks rely on it.
Bytes randomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto &b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

Bytes zlibCompress(const Bytes &data) {
    uLongf size = compressBound(data.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 9), Z_OK);
    out.resize(size);
    return out;
}

Bytes rawDeflate(const Bytes &data) {
    // Window bits of -15 leave out the zlib header and trailer, so that gzipCompress can put its
    // own around the data.
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&zs, data.size()) + 16);
    zs.next_in = const_cast<Bytef *>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

enum GzipFlag : uint8_t { kFhcrc = 2, kFextra = 4, kFname = 8, kFcomment = 0x10 };

Bytes gzipCompress(const Bytes &data, uint8_t flags = 0, size_t extraLength = 0) {
    // The fixed 10 bytes: signature, method 8 for deflate, flags, a four-byte time, extra flags
    // and system. The optional parts must follow in the order extra, name, comment, header CRC,
    // because a reader finds each by walking over the one before.
    Bytes out = {0x1F, 0x8B, 8, flags, 1, 2, 3, 4, 0, 3};
    if (flags & kFextra) {
        // The length is little-endian, so 300 is written as 0x2C, 0x01. The content then holds
        // zero bytes, at i = 0 and i = 256, so it can be skipped by length but not by looking for
        // a terminator.
        out.push_back(static_cast<uint8_t>(extraLength));
        out.push_back(static_cast<uint8_t>(extraLength >> 8));
        for (size_t i = 0; i < extraLength; ++i)
            out.push_back(static_cast<uint8_t>(i * 7));
    }
    if (flags & kFname) {
        const char name[] = "data.bin";
        // sizeof counts the terminating zero, which marks the end of the name: 9 bytes here.
        out.insert(out.end(), name, name + sizeof name);
    }
    if (flags & kFcomment) {
        const char comment[] = "a comment";
        out.insert(out.end(), comment, comment + sizeof comment);
    }
    if (flags & kFhcrc) {
        // The header CRC covers all bytes written so far, so it has to come last; just its low 16
        // bits are stored.
        uint32_t crc = crc32(0, out.data(), static_cast<uInt>(out.size()));
        out.push_back(static_cast<uint8_t>(crc));
        out.push_back(static_cast<uint8_t>(crc >> 8));
    }
    Bytes body = rawDeflate(data);
    out.insert(out.end(), body.begin(), body.end());
    // The trailer describes the unpacked data: its CRC-32 and then its length, both little-endian.
    uint32_t crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
    uint32_t size = static_cast<uint32_t>(data.size());
    for (uint32_t v : {crc, size})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

// LZMA-alone: a 13-byte header (properties, dictionary, size) and raw LZMA1 data from liblzma's encoder.
// knownSize false writes the "unknown" size of eight 0xFF bytes, as streaming encoders do.
Bytes lzmaCompress(const Bytes &data, bool knownSize = true, bool endMark = true, uint32_t dictionary = 1 << 16) {
    lzma_options_lzma options;
    EXPECT_FALSE(lzma_lzma_preset(&options, 6));
    options.dict_size = dictionary;
    options.ext_flags = 0; // no end mark with the extended filter
    // The plain LZMA1 filter writes an end mark in the raw stream; the extended one with zero
    // ext_flags does not, and then the size in the header is all that tells where the data ends.
    lzma_filter filters[2] = {{endMark ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_encoder(&strm, filters), LZMA_OK);
    // The encoder gets one LZMA_FINISH call, so the buffer needs slack for data that does not
    // compress: half the size again plus 1024.
    Bytes body(data.size() + data.size() / 2 + 1024);
    strm.next_in = data.data();
    strm.avail_in = data.size();
    strm.next_out = body.data();
    strm.avail_out = body.size();
    EXPECT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
    body.resize(strm.total_out);
    lzma_end(&strm);

    Bytes out;
    // Packs three settings in one byte: preset 6 has pb 2, lp 0 and lc 3, giving (2 * 5 + 0) * 9 +
    // 3 = 93.
    out.push_back(static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(dictionary >> (8 * i)));
    uint64_t size = knownSize ? data.size() : ~uint64_t{0};
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The application's side of a stream: serves a byte string, at most `chunk` bytes per call when set.
struct Source {
    Bytes data;
    size_t pos = 0;
    int32_t chunk = 0;     // 0: as much as asked
    int32_t overstate = 0; // added to the result, to check that the runtime clamps it
    int calls = 0;
    // Must stay 0: a delivery shorter than asked is final, so the runtime may not call again.
    int callsAfterShort = 0;
    bool shortSeen = false;

    static int32_t read(CompressionReadRequest *request, void *user) {
        auto *s = static_cast<Source *>(user);
        ++s->calls;
        // Tested before this call's own delivery is judged, so the short call itself is not
        // counted.
        if (s->shortSeen)
            ++s->callsAfterShort;
        size_t n = std::min<size_t>(static_cast<size_t>(request->length), s->data.size() - s->pos);
        if (s->chunk > 0)
            n = std::min<size_t>(n, static_cast<size_t>(s->chunk));
        if (n > 0)
            std::memcpy(request->buffer, s->data.data() + s->pos, n);
        s->pos += n;
        // A source that ends exactly on a full delivery is not short yet; the next call then
        // delivers 0 bytes and is.
        if (static_cast<int32_t>(n) < request->length)
            s->shortSeen = true;
        return static_cast<int32_t>(n) + s->overstate;
    }
};

class CompressionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.started());
        ASSERT_EQ(compressionModuleStart(), 0);
    }
    void TearDown() override { compressionModuleStop(); }

    void expectError(int32_t code, int32_t severity = kSeverityNormal) {
        // Peeking gives code and severity together. The getter's result is dropped; it is called
        // for its effect on the stored error, so it must come after the peek.
        DeviceErrorSlot slot = errorPeek(kDeviceCompression);
        EXPECT_EQ(slot.code, code);
        if (code != 0) {
            EXPECT_EQ(slot.severity, severity);
        }
        qorCompressionGetError();
    }

    // Reads the stream to its end with reads of readSize bytes; false when a read fails. Stored data ends with
    // a read that fails with 1002 (no byte left), which counts as the end here.
    static bool readAll(int32_t handle, int32_t readSize, Bytes &out) {
        Bytes buffer(static_cast<size_t>(readSize));
        bool stored = compressionStreamType(handle) == kCompressionStored;
        // Bounds the loop so that a stream that never reports its end fails the test instead of
        // hanging it.
        for (int guard = 0; guard < 10000000; ++guard) {
            // length is both the room offered and the count returned, so it is set anew for each
            // read.
            int32_t length = readSize;
            if (qorCompressionStreamRead(handle, buffer.data(), &length) != 0) {
                // An empty stored stream does not pass here: at least one byte must have come out
                // before 1002 counts as the end.
                if (stored && errorPeek(kDeviceCompression).code == kCompressionErrorInputEnded && !out.empty()) {
                    qorCompressionGetError();
                    return true;
                }
                return false;
            }
            if (length == 0)
                return true;
            EXPECT_LE(length, readSize);
            out.insert(out.end(), buffer.begin(), buffer.begin() + length);
        }
        return false;
    }

    // A member, so it is built before SetUp and destroyed after TearDown: the module stops while
    // its environment still exists.
    CoreTestEnvironment env_;
};

// ---- detection and full reads, for every format and a spread of read sizes

enum class Format { Zlib, Gzip, Lzma, LzmaNoEndMark, Stored };

struct FormatCase {
    Format format;
    int32_t expectedType;
    size_t size;
};

Bytes encode(Format format, const Bytes &data) {
    switch (format) {
    case Format::Zlib:
        return zlibCompress(data);
    case Format::Gzip:
        return gzipCompress(data, kFname | kFcomment);
    case Format::Lzma:
        return lzmaCompress(data);
    case Format::LzmaNoEndMark:
        return lzmaCompress(data, true, false);
    case Format::Stored:
        return data;
    }
    return {};
}

class CompressionFormats : public CompressionTest,
                           public ::testing::WithParamInterface<std::tuple<FormatCase, int32_t>> {};

TEST_P(CompressionFormats, DetectsTheTypeAndReadsTheOriginalBack) {
    auto [fc, readSize] = GetParam();
    Bytes original = fc.format == Format::Stored ? randomBytes(fc.size, 3) : sampleText(fc.size);
    if (fc.format == Format::Stored)
        original[0] = 'P'; // no format's signature
    Source source{encode(fc.format, original)};
    for (int32_t type : {int32_t{kCompressionDetect}, fc.expectedType}) {
        // Rewinds the source. Without clearing shortSeen, the first call of the second pass would
        // count as a call after a short delivery.
        source.pos = 0;
        source.shortSeen = false;
        int32_t handle = qorCompressionStreamOpen(type, Source::read, &source);
        ASSERT_NE(handle, 0) << "type " << type;
        EXPECT_EQ(compressionStreamType(handle), fc.expectedType);
        Bytes out;
        EXPECT_TRUE(readAll(handle, readSize, out));
        EXPECT_EQ(out, original);
        EXPECT_EQ(source.callsAfterShort, 0) << "a short delivery ends the input for good";
        EXPECT_EQ(qorCompressionStreamClose(handle), 0);
    }
}

// Six formats and sizes times five read sizes give 30 tests. Reading 4096 stored bytes 7 at a time
// leaves 1 byte after 585 reads, so the last successful read is a partial one.
INSTANTIATE_TEST_SUITE_P(AllFormats, CompressionFormats,
                         ::testing::Combine(::testing::Values(FormatCase{Format::Zlib, kCompressionZlib, 50000},
                                                              FormatCase{Format::Gzip, kCompressionGzip, 50000},
                                                              FormatCase{Format::Lzma, kCompressionLzma, 50000},
                                                              FormatCase{Format::LzmaNoEndMark, kCompressionLzma,
                                                                         50000},
                                                              FormatCase{Format::Stored, kCompressionStored, 4096},
                                                              FormatCase{Format::Stored, kCompressionStored, 2048 * 3}),
                                            ::testing::Values(1, 7, 512, 2048, 65536)));

TEST_F(CompressionTest, InputThatIsAnExactMultipleOfTheBlockSizesEnds) {
    // The last callback then delivers 0 bytes: for zlib after whole 2048-byte blocks, for LZMA after a whole
    // 0x80000 window.
    Bytes original = randomBytes(2048 * 4 - 20, 11);
    // The random data is 8172 bytes and barely grows when packed; the 20 bytes left out are room
    // for the zlib framing, and the resize fills up to 8192, four whole blocks of 2048.
    Source zlib{zlibCompress(original)};
    zlib.data.resize(2048 * 4); // trailing bytes after the stream end are never looked at
    int32_t handle = qorCompressionStreamOpen(kCompressionZlib, Source::read, &zlib);
    ASSERT_NE(handle, 0);
    Bytes out;
    EXPECT_TRUE(readAll(handle, 4096, out));
    EXPECT_EQ(out, original);
    qorCompressionStreamClose(handle);

    // The output is exactly two windows and has no end mark, so the header's size alone ends the
    // stream on a window boundary.
    Bytes big = randomBytes(kCompressionLzmaWindowSize * 2, 12);
    Source lzma{lzmaCompress(big, true, false)};
    handle = qorCompressionStreamOpen(kCompressionLzma, Source::read, &lzma);
    ASSERT_NE(handle, 0);
    out.clear();
    EXPECT_TRUE(readAll(handle, 65536, out));
    EXPECT_EQ(out, big);
    qorCompressionStreamClose(handle);
}

// ---- gzip headers

struct GzipCase {
    const char *name;
    uint8_t flags;
    size_t extra;
};

class GzipHeaders : public CompressionTest, public ::testing::WithParamInterface<GzipCase> {};

TEST_P(GzipHeaders, EveryOptionalFieldIsSkipped) {
    Bytes original = sampleText(10000, 5);
    Source source{gzipCompress(original, GetParam().flags, GetParam().extra)};
    int32_t handle = qorCompressionStreamOpen(kCompressionDetect, Source::read, &source);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(compressionStreamType(handle), kCompressionGzip);
    Bytes out;
    EXPECT_TRUE(readAll(handle, 1000, out));
    EXPECT_EQ(out, original);
    qorCompressionStreamClose(handle);
}

// extra0 has a length field with nothing behind it, and extra300 needs both length bytes. The
// names become part of the test names, which must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Flags, GzipHeaders,
                         ::testing::Values(GzipCase{"none", 0, 0}, GzipCase{"name", kFname, 0},
                                           GzipCase{"comment", kFcomment, 0},
                                           GzipCase{"nameComment", kFname | kFcomment, 0},
                                           GzipCase{"extra0", kFextra, 0}, GzipCase{"extra1", kFextra, 1},
                                           GzipCase{"extra300", kFextra, 300}, GzipCase{"hcrc", kFhcrc, 0},
                                           GzipCase{"all", kFhcrc | kFextra | kFname | kFcomment, 40}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- detection rules and forced types

struct OpenCase {
    const char *name;
    Bytes data;
    int32_t type;
    int32_t expectedType; // 0: the open fails
    int32_t error;
};

Bytes withHeaderByte(Bytes data, size_t index, uint8_t value) {
    data[index] = value;
    return data;
}

// Each case that opens is expected as stored, which lets DetectsOrRefuses compare the output with
// the raw input. An LZMA header of unknown size shows both sides: detection falls back to stored,
// the forced type is refused.
std::vector<OpenCase> openCases() {
    Bytes text = sampleText(3000, 9);
    Bytes lzma = lzmaCompress(text);
    Bytes bigDictionary = lzma;
    // The dictionary size is little-endian in bytes 1 to 4; at 0x900001 detection no longer takes
    // the data for LZMA.
    bigDictionary[1] = 0x01;
    bigDictionary[2] = 0x00;
    bigDictionary[3] = 0x90; // 0x900001
    bigDictionary[4] = 0x00;
    // The largest valid property byte is (4 * 5 + 4) * 9 + 8 = 224. Detection still takes 225 for
    // LZMA, so the open fails, but not 226, which becomes stored. The bytes 0x78, 0xBB pass the
    // zlib header check, as 0x78BB = 30907 = 31 * 997, yet their preset dictionary bit (0x20) also
    // leads to stored.
    return {
        {"gzipAsZlib", gzipCompress(text), kCompressionZlib, 0, kCompressionErrorBadData},
        {"zlibAsGzip", zlibCompress(text), kCompressionGzip, 0, kCompressionErrorBadData},
        {"plainAsLzma", text, kCompressionLzma, 0, kCompressionErrorBadData},
        {"unknownSizeDetectedAsStored", lzmaCompress(text, false), kCompressionDetect, kCompressionStored, 0},
        {"unknownSizeForcedLzma", lzmaCompress(text, false), kCompressionLzma, 0, kCompressionErrorBadData},
        {"dictionaryTooLarge", bigDictionary, kCompressionDetect, kCompressionStored, 0},
        {"propertiesOutOfRange", withHeaderByte(lzma, 0, 225), kCompressionDetect, 0, kCompressionErrorBadData},
        {"propertyByte226IsNotLzma", withHeaderByte(lzma, 0, 226), kCompressionDetect, kCompressionStored, 0},
        {"empty", {}, kCompressionDetect, kCompressionStored, 0},
        {"oneByte", {0x1F}, kCompressionDetect, kCompressionStored, 0},
        {"zlibWithPresetDictionaryFlag", {0x78, 0xBB, 1, 2}, kCompressionDetect, kCompressionStored, 0},
        {"typeAboveFour", text, 5, 0, kCompressionErrorBadParameter},
        {"negativeType", text, -1, 0, kCompressionErrorBadParameter},
    };
}

class CompressionOpen : public CompressionTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(CompressionOpen, DetectsOrRefuses) {
    const OpenCase &c = GetParam();
    Source source{c.data};
    int32_t handle = qorCompressionStreamOpen(c.type, Source::read, &source);
    if (c.expectedType == 0) {
        EXPECT_EQ(handle, 0);
        expectError(c.error);
        return;
    }
    ASSERT_NE(handle, 0);
    EXPECT_EQ(compressionStreamType(handle), c.expectedType);
    Bytes out;
    if (c.data.empty()) {
        // Empty input opens, but the first read already fails, unlike a packed stream at its end,
        // which returns 0 bytes without an error.
        int32_t length = 16;
        uint8_t buffer[16];
        EXPECT_EQ(qorCompressionStreamRead(handle, buffer, &length), 1);
        expectError(kCompressionErrorInputEnded);
    } else {
        EXPECT_TRUE(readAll(handle, 100, out));
        EXPECT_EQ(out, c.data) << "stored data keeps its peeked bytes";
    }
    qorCompressionStreamClose(handle);
}

INSTANTIATE_TEST_SUITE_P(Rules, CompressionOpen, ::testing::ValuesIn(openCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CompressionTest, NullCallbackIsRefused) {
    EXPECT_EQ(qorCompressionStreamOpen(0, nullptr, nullptr), 0);
    expectError(kCompressionErrorBadParameter);
}

// ---- pool

TEST_F(CompressionTest, FifthStreamIsRefusedAndClosingFreesASlot) {
    Bytes plain = sampleText(100);
    // Six sources: four for the full pool, one for the refused open and one for the slot freed
    // later. All keep their address until the streams are closed.
    Source sources[6];
    int32_t handles[4];
    for (int i = 0; i < 4; ++i) {
        sources[i].data = plain;
        handles[i] = qorCompressionStreamOpen(0, Source::read, &sources[i]);
        ASSERT_GE(handles[i], 1);
        ASSERT_LE(handles[i], 4);
        for (int j = 0; j < i; ++j)
            EXPECT_NE(handles[i], handles[j]);
    }
    sources[4].data = plain;
    EXPECT_EQ(qorCompressionStreamOpen(0, Source::read, &sources[4]), 0);
    expectError(kCompressionErrorNoFreeStream, kSeveritySevere);
    EXPECT_EQ(qorCompressionStreamClose(handles[2]), 0);
    sources[5].data = plain;
    // The one free slot is handles[2], so the new stream gets that number and the loop below
    // closes it with the others.
    EXPECT_EQ(qorCompressionStreamOpen(0, Source::read, &sources[5]), handles[2]);
    for (int32_t h : handles)
        EXPECT_EQ(qorCompressionStreamClose(h), 0);
}

TEST_F(CompressionTest, InvalidHandlesAndArguments) {
    uint8_t buffer[8];
    int32_t length = 8;
    // 0, -1 and 5 lie outside the range of handles; 1 and 4 lie inside it but are not open. Both
    // kinds are severe errors, while bad arguments on an open handle further down are normal ones.
    for (int32_t handle : {0, -1, 1, 4, 5}) {
        EXPECT_EQ(qorCompressionStreamClose(handle), 1) << handle;
        expectError(kCompressionErrorBadParameter, kSeveritySevere);
        EXPECT_EQ(qorCompressionStreamRead(handle, buffer, &length), 1) << handle;
        expectError(kCompressionErrorBadParameter, kSeveritySevere);
    }
    Source source{zlibCompress(sampleText(100))};
    int32_t handle = qorCompressionStreamOpen(0, Source::read, &source);
    ASSERT_NE(handle, 0);
    struct {
        void *buffer;
        int32_t *length;
        int32_t value;
    } bad[] = {{nullptr, &length, 8}, {buffer, nullptr, 0}, {buffer, &length, 0}, {buffer, &length, -5}};
    for (auto &b : bad) {
        length = b.value;
        EXPECT_EQ(qorCompressionStreamRead(handle, b.buffer, b.length), 1);
        expectError(kCompressionErrorBadParameter);
    }
    qorCompressionStreamClose(handle);
}

// ---- errors while reading

TEST_F(CompressionTest, TruncatedInputFailsWith1002AndStaysFailed) {
    Bytes original = sampleText(20000);
    for (Format format : {Format::Zlib, Format::Gzip}) {
        Source source{encode(format, original)};
        // Half the data keeps the header, so the open succeeds and the decoder runs dry later.
        source.data.resize(source.data.size() / 2);
        int32_t handle = qorCompressionStreamOpen(0, Source::read, &source);
        ASSERT_NE(handle, 0);
        Bytes out;
        EXPECT_FALSE(readAll(handle, 4096, out));
        expectError(kCompressionErrorInputEnded);
        EXPECT_LT(out.size(), original.size());
        EXPECT_EQ(Bytes(original.begin(), original.begin() + static_cast<long>(out.size())), out);
        // The failure is kept by the stream: further reads fail the same way instead of returning
        // 0 bytes as at a normal end.
        for (int i = 0; i < 2; ++i) {
            uint8_t buffer[64];
            int32_t length = 64;
            EXPECT_EQ(qorCompressionStreamRead(handle, buffer, &length), 1);
            expectError(kCompressionErrorInputEnded);
        }
        qorCompressionStreamClose(handle);
    }
}

TEST_F(CompressionTest, ReadingPastTheEndGivesNothing) {
    Source source{zlibCompress(sampleText(500))};
    int32_t handle = qorCompressionStreamOpen(0, Source::read, &source);
    Bytes out;
    ASSERT_TRUE(readAll(handle, 4096, out));
    for (int i = 0; i < 3; ++i) {
        uint8_t buffer[64];
        int32_t length = 64;
        EXPECT_EQ(qorCompressionStreamRead(handle, buffer, &length), 0);
        EXPECT_EQ(length, 0);
    }
    qorCompressionStreamClose(handle);
}

TEST_F(CompressionTest, CorruptDataFailsWith1000) {
    Bytes original = randomBytes(5000, 4);
    for (Format format : {Format::Zlib, Format::Gzip, Format::Lzma}) {
        Source source{format == Format::Gzip ? gzipCompress(original) : encode(format, original)};
        // gzipCompress without flags has a 10-byte header, which is why gzip does not go through
        // encode here. The headers stay untouched, so the open still succeeds. In deflate, 0x06
        // flips bits 1 and 2 of the first byte, turning block type 0 into 3.
        size_t header = format == Format::Gzip ? 10 : format == Format::Zlib ? 2 : 13;
        // Break the data where the decoder must notice: the block type of deflate (stored made reserved), or
        // the first LZMA byte (always zero); then the Adler-32 trailer.
        source.data[header] ^= format == Format::Lzma ? 0x80 : 0x06;
        int32_t handle = qorCompressionStreamOpen(0, Source::read, &source);
        ASSERT_NE(handle, 0);
        Bytes out;
        EXPECT_FALSE(readAll(handle, 4096, out));
        expectError(kCompressionErrorBadData);
        qorCompressionStreamClose(handle);
    }
    Source adler{zlibCompress(original)};
    // The last byte belongs to the checksum, so all 5000 bytes unpack correctly before the error
    // can show; the read size leaves room for them all in one read.
    adler.data.back() ^= 1;
    int32_t handle = qorCompressionStreamOpen(0, Source::read, &adler);
    Bytes out;
    EXPECT_FALSE(readAll(handle, 100000, out));
    expectError(kCompressionErrorBadData);
    qorCompressionStreamClose(handle);
}

TEST_F(CompressionTest, ShortDeliveriesEndTheInputAndOversizedResultsAreClamped) {
    Bytes original = sampleText(30000);
    // A source that delivers at most 100 bytes per call: its first short delivery is the end of the input,
    // so the stream stops early instead of asking again.
    Source trickle{zlibCompress(original)};
    // With 100 bytes per call, a larger request is answered short the first time, and the rest of
    // the data is never fetched.
    trickle.chunk = 100;
    int32_t handle = qorCompressionStreamOpen(0, Source::read, &trickle);
    ASSERT_NE(handle, 0);
    Bytes out;
    EXPECT_FALSE(readAll(handle, 4096, out));
    expectError(kCompressionErrorInputEnded);
    EXPECT_EQ(trickle.callsAfterShort, 0);
    qorCompressionStreamClose(handle);

    Source liar{zlibCompress(original)};
    // A request for 2048 bytes met in full reports 3048, which must be cut to 2048. After the last
    // data, the claimed extra bytes lie behind the end of the zlib stream and are not needed.
    liar.overstate = 1000;
    handle = qorCompressionStreamOpen(0, Source::read, &liar);
    ASSERT_NE(handle, 0);
    out.clear();
    EXPECT_TRUE(readAll(handle, 4096, out));
    EXPECT_EQ(out, original);
    qorCompressionStreamClose(handle);
}

// ---- one-call decompression

struct BlockLog {
    static std::vector<int32_t> sizes;
    static int frees;
    // Acts as realloc: a null address allocates and a smaller size shrinks. The size is logged
    // before the result is known.
    static void *grow(void *address, int32_t size) {
        sizes.push_back(size);
        return std::realloc(address, static_cast<size_t>(size));
    }
    static void release(void *address) {
        ++frees;
        std::free(address);
    }
};
std::vector<int32_t> BlockLog::sizes;
int BlockLog::frees = 0;

class CompressionDecompress : public CompressionTest {
protected:
    void SetUp() override {
        CompressionTest::SetUp();
        BlockLog::sizes.clear();
        BlockLog::frees = 0;
        compressionSetBlockFunctions(BlockLog::grow, BlockLog::release);
    }
    void TearDown() override {
        compressionSetBlockFunctions(nullptr, nullptr);
        CompressionTest::TearDown();
    }
};

TEST_F(CompressionDecompress, GrowsByHalfAndShrinksToTheOutput) {
    // 1000 bytes whose zlib form is exactly 100 bytes: a random head and a repeated tail.
    Bytes original, packed;
    // Each extra random byte makes the packed form about one byte longer, so the search tries head
    // lengths until it hits 100.
    for (size_t head = 1; head < 1000 && packed.size() != 100; ++head) {
        original = randomBytes(head, 21);
        original.resize(1000, 'x');
        packed = zlibCompress(original);
    }
    ASSERT_EQ(packed.size(), 100u);
    void *output = nullptr;
    int32_t length = 0;
    ASSERT_EQ(qorCompressionDecompress(packed.data(), 100, &output, &length, kCompressionDetect), 0);
    EXPECT_EQ(length, 1000);
    // The first block is one and a half times the input, 100 + 50 = 150, and each growth adds
    // half, rounded down: 225 + 112 = 337, 337 + 168 = 505. 1135 is the first that holds 1000
    // bytes, and the last call cuts it to fit.
    EXPECT_EQ(std::vector<int32_t>(BlockLog::sizes), (std::vector<int32_t>{150, 225, 337, 505, 757, 1135, 1000}));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(output), static_cast<uint8_t *>(output) + 1000), original);
    // The block now belongs to the caller; std::free fits it because BlockLog::grow used
    // std::realloc.
    std::free(output);
}

struct DecompressCase {
    const char *name;
    Format format;
    size_t size;
    bool truncate;
    int32_t result;
    int32_t error;
};

class DecompressFormats : public CompressionDecompress, public ::testing::WithParamInterface<DecompressCase> {};

TEST_P(DecompressFormats, ReturnsTheWholeOutputOrFails) {
    const DecompressCase &c = GetParam();
    Bytes original = sampleText(c.size, 31);
    if (c.format == Format::Stored)
        original[0] = 'S';
    Bytes packed = encode(c.format, original);
    if (c.truncate)
        packed.resize(packed.size() - 40); // into the deflate data, past any trailer
    void *output = nullptr;
    int32_t length = 0;
    EXPECT_EQ(qorCompressionDecompress(packed.data(), static_cast<int32_t>(packed.size()), &output, &length, 0),
              c.result);
    if (c.result == 0) {
        ASSERT_EQ(length, static_cast<int32_t>(original.size()));
        EXPECT_EQ(Bytes(static_cast<uint8_t *>(output), static_cast<uint8_t *>(output) + length), original);
        std::free(output);
    } else {
        EXPECT_EQ(output, nullptr);
        EXPECT_EQ(length, 0);
        expectError(c.error);
        EXPECT_EQ(BlockLog::frees, 1) << "the runtime's block is given back";
    }
}

// Sizes 1 and 2 test the start of the growth, where half of 1 rounds down to nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecompressFormats,
    ::testing::Values(DecompressCase{"zlib", Format::Zlib, 70000, false, 0, 0},
                      DecompressCase{"gzip", Format::Gzip, 70000, false, 0, 0},
                      DecompressCase{"lzma", Format::Lzma, 70000, false, 0, 0},
                      DecompressCase{"lzmaWithoutEndMark", Format::LzmaNoEndMark, 70000, false, 0, 0},
                      DecompressCase{"stored", Format::Stored, 5000, false, 0, 0},
                      DecompressCase{"oneByte", Format::Stored, 1, false, 0, 0},
                      DecompressCase{"twoBytes", Format::Stored, 2, false, 0, 0},
                      DecompressCase{"truncatedZlib", Format::Zlib, 70000, true, 1, kCompressionErrorInputEnded},
                      DecompressCase{"truncatedGzip", Format::Gzip, 70000, true, 1, kCompressionErrorInputEnded}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CompressionDecompress, CallerBufferTakesWhatFits) {
    Bytes original = sampleText(5000);
    Bytes packed = zlibCompress(original);
    Bytes buffer(1234, 0);
    // A non-null output with a positive length means the caller's buffer: it is filled, the 3766
    // bytes that do not fit are dropped without an error, and no block is allocated.
    void *output = buffer.data();
    int32_t length = static_cast<int32_t>(buffer.size());
    ASSERT_EQ(qorCompressionDecompress(packed.data(), static_cast<int32_t>(packed.size()), &output, &length, 2), 0);
    EXPECT_EQ(output, buffer.data());
    EXPECT_EQ(length, 1234);
    EXPECT_EQ(buffer, Bytes(original.begin(), original.begin() + 1234));
    EXPECT_TRUE(BlockLog::sizes.empty());
}

TEST_F(CompressionDecompress, BadArgumentsAreRefused) {
    Bytes packed = zlibCompress(sampleText(100));
    uint8_t buffer[16];
    // none asks the runtime to allocate, as in the tests above with length 0; some offers a
    // buffer, whose length must be positive.
    void *none = nullptr;
    void *some = buffer;
    int32_t zero = 0, negative = -4, sixteen = 16;
    struct {
        const void *input;
        int32_t inputLength;
        void **output;
        int32_t *outputLength;
        int32_t type;
    } cases[] = {
        {nullptr, 10, &none, &zero, 0},           {packed.data(), 0, &none, &zero, 0},
        {packed.data(), -1, &none, &zero, 0},     {packed.data(), 10, nullptr, &zero, 0},
        {packed.data(), 10, &none, nullptr, 0},   {packed.data(), 10, &none, &zero, 5},
        {packed.data(), 10, &some, &zero, 0},     {packed.data(), 10, &some, &negative, 0},
        {packed.data(), 10, &none, &sixteen, -1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(qorCompressionDecompress(c.input, c.inputLength, c.output, c.outputLength, c.type), 1);
        expectError(kCompressionErrorBadParameter);
    }
    EXPECT_TRUE(BlockLog::sizes.empty());
}

TEST_F(CompressionDecompress, FailedGrowthIsOutOfMemoryAndLeaksNothing) {
    Bytes packed = zlibCompress(sampleText(50000));
    // Static, because a lambda passed as a plain function pointer cannot capture; it is set in a
    // separate statement so that a repeated run starts at 3 again.
    static int allowed;
    allowed = 3;
    compressionSetBlockFunctions(
        [](void *address, int32_t size) -> void * {
            // Three calls succeed and the fourth returns null. As with a failed realloc, the old
            // block is still there, so the runtime has to free it once.
            if (allowed-- <= 0)
                return nullptr;
            return BlockLog::grow(address, size);
        },
        BlockLog::release);
    void *output = nullptr;
    int32_t length = 0;
    EXPECT_EQ(qorCompressionDecompress(packed.data(), static_cast<int32_t>(packed.size()), &output, &length, 0), 1);
    expectError(kCompressionErrorOutOfMemory);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(BlockLog::frees, 1);
}

} // namespace

// ---- who calls the read callback

namespace {

struct LockProbe {
    Source source;
    std::vector<bool> heldDuringCalls;
    static int32_t read(CompressionReadRequest *request, void *user) {
        auto *p = static_cast<LockProbe *>(user);
        p->heldDuringCalls.push_back(apiLockHeldByCurrentThread());
        return Source::read(request, &p->source);
    }
};

class CompressionCallbacks : public CompressionTest {
protected:
    void SetUp() override {
        CompressionTest::SetUp();
        // apiLockCreate tells whether this call made the lock; TearDown destroys it only then. The
        // acquire makes this thread the holder that the callback probe checks.
        createdLock_ = apiLockCreate();
        apiLockAcquire();
        deviceCoreState().applicationMainRunning.store(1);
    }
    void TearDown() override {
        deviceCoreState().applicationMainRunning.store(0);
        if (createdLock_)
            apiLockDestroy();
        CompressionTest::TearDown();
    }
    // Opens and reads a zlib stream; the lock states seen by the callback.
    std::vector<bool> run() {
        LockProbe probe{Source{zlibCompress(sampleText(20000))}, {}};
        int32_t handle = qorCompressionStreamOpen(0, LockProbe::read, &probe);
        EXPECT_NE(handle, 0);
        Bytes out;
        EXPECT_TRUE(readAll(handle, 4096, out));
        qorCompressionStreamClose(handle);
        EXPECT_TRUE(apiLockHeldByCurrentThread()) << "the lock is back after every call";
        return probe.heldDuringCalls;
    }
    bool createdLock_ = false;
};

TEST_F(CompressionCallbacks, DuringTheApplicationsMainTheLockIsReleasedAroundTheCallback) {
    std::vector<bool> held = run();
    // Without this the loop would pass on an empty vector, proving nothing about the callback.
    ASSERT_FALSE(held.empty());
    for (bool h : held)
        EXPECT_FALSE(h);
}

TEST_F(CompressionCallbacks, InsideAnInternalSectionTheCallbackIsCalledStraight) {
    std::vector<bool> held;
    {
        // The section ends with the block, so it covers the open, reads and close in run(). The
        // same setup then keeps the lock held during the callback, and the checks run outside it.
        ErrorInternalSection internal;
        held = run();
    }
    ASSERT_FALSE(held.empty());
    for (bool h : held)
        EXPECT_TRUE(h);
}

} // namespace
