// Equal-size pixel conversion. Unturned rows are runs through loops the compiler vectorises. Turns into the
// 32-bit types go straight through registers: blocks of 8 x 8 (or 8 x 16) source pixels (24-bit ones widened
// to 32 bits as they are loaded) transposed in place, half turns reversed in place, each converted and stored
// as whole destination row pieces. Other turns gather square tiles (or reversed rows) into a buffer in
// destination order, which the same loops then convert.
#if defined(__GNUC__) && !defined(__clang__)
// GCC vectorises loops with a remainder only from -O3 on; the runs here are written to be vectorised.
#pragma GCC optimize("tree-vectorize")
#endif

#include "win8/surface/surface_pixel_kernels.h"

#include <algorithm>
#include <atomic>
#include <immintrin.h>

#include "win8/surface/surface_pixel_convert.h"

namespace qor::pixel_kernels {

namespace {

#define QOR_AVX2 __attribute__((target("avx2")))

using RunFn = void (*)(const uint8_t *source, uint8_t *destination, int32_t count, const PixelTransform &t);
using TurnFn = void (*)(const SourceWalk &w, const SurfaceBuffer &d, const PixelTransform &t);

inline uint8_t *destinationAt(const SurfaceBuffer &d, int32_t x, int32_t y, int32_t db) {
    return static_cast<uint8_t *>(d.data) + ptrdiff_t(y) * d.pitch + ptrdiff_t(x) * db;
}

// ---- the rules: each gives its per-pixel function, and (for the 32-bit destinations) the same on eight
// 32-bit lanes of an AVX2 register

// The rules' constants in registers.
struct RuleRegisters {
    __m256i keep, ones;
    __m256i mask[3];
    __m128i right[3], left[3];
};

QOR_AVX2 inline RuleRegisters ruleRegisters(const PixelTransform &t) {
    RuleRegisters k;
    k.keep = _mm256_set1_epi32(int32_t(t.keptBits()));
    k.ones = _mm256_set1_epi32(int32_t(t.ones));
    const ChannelMove *moves[3] = {&t.red, &t.green, &t.blue};
    for (int c = 0; c < 3; ++c) {
        k.mask[c] = _mm256_set1_epi32(int32_t(moves[c]->mask));
        k.right[c] = _mm_cvtsi32_si128(int32_t(moves[c]->shiftRight));
        k.left[c] = _mm_cvtsi32_si128(int32_t(moves[c]->shiftLeft));
    }
    return k;
}

template <bool RedHigh> struct Rule565 {
    static constexpr bool kRedHigh = RedHigh;
    static constexpr bool kHalves565 = true; // 16-bit sources convert on the results' 16-bit halves
    static From565To32<RedHigh> scalar(const PixelTransform &) { return {}; }
    QOR_AVX2 static __m256i vector(const RuleRegisters &, __m256i v) {
        const __m256i hi = _mm256_slli_epi32(_mm256_and_si256(v, _mm256_set1_epi32(0xF800)), 8);
        const __m256i mid = _mm256_slli_epi32(_mm256_and_si256(v, _mm256_set1_epi32(0x07E0)), 5);
        const __m256i lo = _mm256_slli_epi32(_mm256_and_si256(v, _mm256_set1_epi32(0x001F)), 3);
        const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
        if constexpr (RedHigh)
            return _mm256_or_si256(_mm256_or_si256(alpha, hi), _mm256_or_si256(mid, lo));
        return _mm256_or_si256(_mm256_or_si256(alpha, _mm256_slli_epi32(lo, 16)),
                               _mm256_or_si256(mid, _mm256_srli_epi32(hi, 16)));
    }
};

struct RuleTo565 {
    static From32To565 scalar(const PixelTransform &) { return {}; }
};

// A transform that keeps every channel in place.
struct RuleMask {
    static constexpr bool kHalves565 = false;
    static MaskTransform scalar(const PixelTransform &t) { return {t.keptBits(), t.ones}; }
    QOR_AVX2 static __m256i vector(const RuleRegisters &k, __m256i v) {
        return _mm256_or_si256(_mm256_and_si256(v, k.keep), k.ones);
    }
};

// Any transform, its shifts and masks read at run time.
struct RuleTable {
    static constexpr bool kHalves565 = false;
    static PixelTransform scalar(const PixelTransform &t) { return t; }
    QOR_AVX2 static __m256i vector(const RuleRegisters &k, __m256i v) {
        __m256i out = k.ones;
        for (int c = 0; c < 3; ++c)
            out = _mm256_or_si256(
                out, _mm256_sll_epi32(_mm256_and_si256(_mm256_srl_epi32(v, k.right[c]), k.mask[c]), k.left[c]));
        return out;
    }
};

// The transform of one pair of types known when the runtime is built: its shifts and masks are constants.
template <int32_t S, int32_t D> struct ConstTransform {
    static constexpr PixelTransform kT = makeTransform(S, D);
    uint32_t operator()(uint32_t v) const { return kT(v); }
};

template <int32_t S, int32_t D> struct RulePair {
    static constexpr PixelTransform kT = makeTransform(S, D);
    static constexpr bool kHalves565 = false;
    static ConstTransform<S, D> scalar(const PixelTransform &) { return {}; }
    template <int C> QOR_AVX2 static __m256i channel(__m256i v) {
        constexpr ChannelMove m = C == 0 ? kT.red : C == 1 ? kT.green : kT.blue;
        return _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(v, m.shiftRight), _mm256_set1_epi32(m.mask)),
                                 m.shiftLeft);
    }
    QOR_AVX2 static __m256i vector(const RuleRegisters &, __m256i v) {
        if constexpr (kT.keepsPositions())
            return _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi32(int32_t(kT.keptBits()))),
                                   _mm256_set1_epi32(int32_t(kT.ones)));
        return _mm256_or_si256(_mm256_or_si256(channel<0>(v), channel<1>(v)),
                               _mm256_or_si256(channel<2>(v), _mm256_set1_epi32(int32_t(kT.ones))));
    }
};

// The pairs built with constant rules: the common app-surface types (4444, 565, 888 and 8888, in both channel
// orders) into the two 32-bit device types.
// clang-format off
#define QOR_COMMON_PAIRS(X) \
    X(0x421, 0x445) \
    X(0x421, 0x845) \
    X(0x821, 0x445) \
    X(0x821, 0x845) \
    X(0x422, 0x445) \
    X(0x422, 0x845) \
    X(0x822, 0x445) \
    X(0x822, 0x845) \
    X(0x435, 0x445) \
    X(0x435, 0x845) \
    X(0x835, 0x445) \
    X(0x835, 0x845) \
    X(0x447, 0x445) \
    X(0x447, 0x845) \
    X(0x847, 0x445) \
    X(0x847, 0x845)
// clang-format on

// ---- runs: count pixels from contiguous source pixels to contiguous destination pixels

template <int SB, int DB, typename Px>
__attribute__((always_inline)) inline void runBody(const uint8_t *__restrict source, uint8_t *__restrict destination,
                                                   int32_t count, const Px &px) {
    for (int32_t i = 0; i < count; ++i)
        writePixel<DB>(destination + ptrdiff_t(i) * DB, px(readPixel<SB>(source + ptrdiff_t(i) * SB)));
}

template <int SB, int DB, class Rule>
void runBaseline(const uint8_t *source, uint8_t *destination, int32_t count, const PixelTransform &t) {
    runBody<SB, DB>(source, destination, count, Rule::scalar(t));
}

template <int SB, int DB, class Rule>
QOR_AVX2 void runAvx2(const uint8_t *source, uint8_t *destination, int32_t count, const PixelTransform &t) {
    runBody<SB, DB>(source, destination, count, Rule::scalar(t));
}

template <int SB, int DB, class Rule> RunFn runOf(bool avx2) {
    return avx2 ? runAvx2<SB, DB, Rule> : runBaseline<SB, DB, Rule>;
}

template <int SB, class Rule> RunFn runTo(int32_t db, bool avx2) {
    switch (db) {
    case 1:
        return runOf<SB, 1, Rule>(avx2);
    case 2:
        return runOf<SB, 2, Rule>(avx2);
    case 3:
        return runOf<SB, 3, Rule>(avx2);
    default:
        return runOf<SB, 4, Rule>(avx2);
    }
}

template <class Rule> RunFn runFrom(int32_t sb, int32_t db, bool avx2) {
    switch (sb) {
    case 1:
        return runTo<1, Rule>(db, avx2);
    case 2:
        return runTo<2, Rule>(db, avx2);
    case 3:
        return runTo<3, Rule>(db, avx2);
    default:
        return runTo<4, Rule>(db, avx2);
    }
}

// ---- the instruction set

bool processorHasAvx2() {
    static const bool present = __builtin_cpu_supports("avx2");
    return present;
}

// 0 until the first use; then 1 baseline, 2 AVX2.
std::atomic<int> gIsa{0};

bool useAvx2() {
    int isa = gIsa.load(std::memory_order_relaxed);
    if (isa == 0) {
        isa = processorHasAvx2() ? 2 : 1;
        int expected = 0;
        if (!gIsa.compare_exchange_strong(expected, isa, std::memory_order_relaxed))
            isa = expected;
    }
    return isa == 2;
}

// ---- turns through a tile buffer (any pixel sizes and rules)

// Square tiles of this many destination pixels a side for the quarter turns: a tile's source and its buffer
// stay in the first-level cache.
constexpr int32_t kTile = 64;

inline const uint8_t *pixelAt(const SourceWalk &w, int32_t x, int32_t y) {
    return w.start + ptrdiff_t(y) * w.rowStep + ptrdiff_t(x) * w.pixelStep;
}

inline void transpose8x16(__m128i r[8]) {
    const __m128i b0 = _mm_unpacklo_epi16(r[0], r[1]), b1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i b2 = _mm_unpacklo_epi16(r[2], r[3]), b3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i b4 = _mm_unpacklo_epi16(r[4], r[5]), b5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i b6 = _mm_unpacklo_epi16(r[6], r[7]), b7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
    const __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
    const __m128i c4 = _mm_unpacklo_epi32(b4, b6), c5 = _mm_unpackhi_epi32(b4, b6);
    const __m128i c6 = _mm_unpacklo_epi32(b5, b7), c7 = _mm_unpackhi_epi32(b5, b7);
    r[0] = _mm_unpacklo_epi64(c0, c4);
    r[1] = _mm_unpackhi_epi64(c0, c4);
    r[2] = _mm_unpacklo_epi64(c1, c5);
    r[3] = _mm_unpackhi_epi64(c1, c5);
    r[4] = _mm_unpacklo_epi64(c2, c6);
    r[5] = _mm_unpackhi_epi64(c2, c6);
    r[6] = _mm_unpacklo_epi64(c3, c7);
    r[7] = _mm_unpackhi_epi64(c3, c7);
}

inline void transpose4x32(__m128i r[4]) {
    const __m128i b0 = _mm_unpacklo_epi32(r[0], r[1]), b1 = _mm_unpackhi_epi32(r[0], r[1]);
    const __m128i b2 = _mm_unpacklo_epi32(r[2], r[3]), b3 = _mm_unpackhi_epi32(r[2], r[3]);
    r[0] = _mm_unpacklo_epi64(b0, b2);
    r[1] = _mm_unpackhi_epi64(b0, b2);
    r[2] = _mm_unpacklo_epi64(b1, b3);
    r[3] = _mm_unpackhi_epi64(b1, b3);
}

// buffer[j][i] (rows of width pixels) = the source pixel of destination (x0 + i, y0 + j), for a quarter turn
// (|rowStep| is one pixel, so a destination column runs along a source row). Whole blocks of 16 bytes a side
// go through register transposes; the strips beside and below them pixel by pixel.
template <int SB>
void gatherTransposed(const SourceWalk &w, int32_t x0, int32_t y0, int32_t width, int32_t height, uint8_t *buffer) {
    const ptrdiff_t stride = ptrdiff_t(width) * SB;
    int32_t wholeWidth = 0, wholeHeight = 0;
    if constexpr (SB == 2 || SB == 4) {
        constexpr int32_t B = 16 / SB;
        wholeWidth = width - width % B;
        wholeHeight = height - height % B;
        // Along a destination column the source pixels lie at rising addresses (rowStep > 0) or falling ones:
        // then the block's lowest address is its last destination row, and the lanes come in reverse order.
        const bool rising = w.rowStep > 0;
        for (int32_t j = 0; j < wholeHeight; j += B) {
            for (int32_t i = 0; i < wholeWidth; i += B) {
                __m128i r[B];
                for (int32_t k = 0; k < B; ++k)
                    r[k] = _mm_loadu_si128(
                        reinterpret_cast<const __m128i *>(pixelAt(w, x0 + i + k, y0 + j + (rising ? 0 : B - 1))));
                if constexpr (SB == 2)
                    transpose8x16(r);
                else
                    transpose4x32(r);
                for (int32_t l = 0; l < B; ++l) {
                    const int32_t row = j + (rising ? l : B - 1 - l);
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(buffer + ptrdiff_t(row) * stride + ptrdiff_t(i) * SB),
                                     r[l]);
                }
            }
        }
    }
    for (int32_t j = 0; j < height; ++j) {
        const int32_t from = j < wholeHeight ? wholeWidth : 0;
        for (int32_t i = from; i < width; ++i)
            std::memcpy(buffer + ptrdiff_t(j) * stride + ptrdiff_t(i) * SB, pixelAt(w, x0 + i, y0 + j), SB);
    }
}

// count pixels of destination row y from x0 on, for a half turn (the source row read backwards).
template <int SB> void gatherReversed(const SourceWalk &w, int32_t x0, int32_t y, int32_t count, uint8_t *buffer) {
    const uint8_t *__restrict from = pixelAt(w, x0, y);
    uint8_t *__restrict to = buffer;
    for (int32_t i = 0; i < count; ++i)
        writePixel<SB>(to + ptrdiff_t(i) * SB, readPixel<SB>(from - ptrdiff_t(i) * SB));
}

template <int SB>
void bufferedTurn(const SourceWalk &w, const SurfaceBuffer &d, int32_t db, RunFn run, const PixelTransform &t) {
    auto *dstBase = static_cast<uint8_t *>(d.data);
    alignas(64) uint8_t buffer[kTile * kTile * SB];
    if (w.pixelStep == -SB) {
        // Whole rows in long pieces, so that the source streams through the cache line by line.
        constexpr int32_t piece = kTile * kTile;
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x0 = 0; x0 < d.width; x0 += piece) {
                const int32_t count = std::min(piece, d.width - x0);
                gatherReversed<SB>(w, x0, y, count, buffer);
                run(buffer, dstBase + ptrdiff_t(y) * d.pitch + ptrdiff_t(x0) * db, count, t);
            }
        return;
    }
    for (int32_t y0 = 0; y0 < d.height; y0 += kTile) {
        const int32_t height = std::min(kTile, d.height - y0);
        for (int32_t x0 = 0; x0 < d.width; x0 += kTile) {
            const int32_t width = std::min(kTile, d.width - x0);
            gatherTransposed<SB>(w, x0, y0, width, height, buffer);
            for (int32_t j = 0; j < height; ++j)
                run(buffer + ptrdiff_t(j) * width * SB, dstBase + ptrdiff_t(y0 + j) * d.pitch + ptrdiff_t(x0) * db,
                    width, t);
        }
    }
}

// ---- turns into the 32-bit types straight from registers

// The destination pixels right of and below the blocks done in registers, one at a time.
template <int SB, class Rule>
void finishEdges(const SourceWalk &w, const SurfaceBuffer &d, int32_t wholeWidth, int32_t wholeHeight,
                 const PixelTransform &t) {
    const auto px = Rule::scalar(t);
    for (int32_t y = 0; y < d.height; ++y)
        for (int32_t x = y < wholeHeight ? wholeWidth : 0; x < d.width; ++x)
            writePixel<4>(destinationAt(d, x, y, 4), px(readPixel<SB>(pixelAt(w, x, y))));
}

// SSE2: RGB565 only. Eight 565 pixels into eight 32-bit ones by the fast copies' rule, working on the two
// 16-bit halves of the results: the low half takes green and one of red or blue, the high half the other and
// the constant 0xFF.
template <bool redHigh> inline void store565x8(uint8_t *destination, __m128i v) {
    const __m128i g = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x07E0)), 5);
    const __m128i b = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x001F)), 3);
    const __m128i r = _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x00F8));
    const __m128i low = _mm_or_si128(g, redHigh ? b : r);
    const __m128i high = _mm_or_si128(redHigh ? r : b, _mm_set1_epi16(int16_t(0xFF00)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(destination), _mm_unpacklo_epi16(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + 16), _mm_unpackhi_epi16(low, high));
}

// Blocks of 8 x 8: eight loads of eight source pixels, one transpose, eight destination row pieces.
template <bool redHigh> void turn565(const SourceWalk &w, const SurfaceBuffer &d, const PixelTransform &t) {
    auto *dstBase = static_cast<uint8_t *>(d.data);
    const int32_t wholeWidth = d.width & ~7;
    int32_t wholeHeight = d.height;
    if (w.pixelStep == -2) {
        for (int32_t y = 0; y < d.height; ++y) {
            uint8_t *row = dstBase + ptrdiff_t(y) * d.pitch;
            for (int32_t x = 0; x < wholeWidth; x += 8) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixelAt(w, x + 7, y)));
                v = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B), 0x4E);
                store565x8<redHigh>(row + ptrdiff_t(x) * 4, v);
            }
        }
    } else {
        const bool rising = w.rowStep > 0;
        wholeHeight = d.height & ~7;
        for (int32_t y0 = 0; y0 < wholeHeight; y0 += 8) {
            for (int32_t x0 = 0; x0 < wholeWidth; x0 += 8) {
                __m128i r[8];
                for (int32_t k = 0; k < 8; ++k)
                    r[k] =
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixelAt(w, x0 + k, y0 + (rising ? 0 : 7))));
                transpose8x16(r);
                for (int32_t l = 0; l < 8; ++l) {
                    const int32_t row = y0 + (rising ? l : 7 - l);
                    store565x8<redHigh>(dstBase + ptrdiff_t(row) * d.pitch + ptrdiff_t(x0) * 4, r[l]);
                }
            }
        }
    }
    finishEdges<2, Rule565<redHigh>>(w, d, wholeWidth, wholeHeight, t);
}

// AVX2: 16-bit and 32-bit sources into 32-bit destinations by any rule.

// Two rows of eight 16-bit pixels (one per 128-bit lane) into 32-bit pixels at first and second.
template <class Rule>
QOR_AVX2 inline void store16x8x2(uint8_t *first, uint8_t *second, __m256i v, const RuleRegisters &k) {
    __m256i front, back; // pixels 0-3 and 4-7 of each lane's row
    if constexpr (Rule::kHalves565) {
        // On the two 16-bit halves of the results, as in store565x8.
        const __m256i g = _mm256_slli_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x07E0)), 5);
        const __m256i b = _mm256_slli_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x001F)), 3);
        const __m256i r = _mm256_and_si256(_mm256_srli_epi16(v, 8), _mm256_set1_epi16(0x00F8));
        const __m256i low = _mm256_or_si256(g, Rule::kRedHigh ? b : r);
        const __m256i high = _mm256_or_si256(Rule::kRedHigh ? r : b, _mm256_set1_epi16(int16_t(0xFF00)));
        front = _mm256_unpacklo_epi16(low, high);
        back = _mm256_unpackhi_epi16(low, high);
    } else {
        const __m256i zero = _mm256_setzero_si256();
        front = Rule::vector(k, _mm256_unpacklo_epi16(v, zero));
        back = Rule::vector(k, _mm256_unpackhi_epi16(v, zero));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(first), _mm256_permute2x128_si256(front, back, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(second), _mm256_permute2x128_si256(front, back, 0x31));
}

QOR_AVX2 inline void transpose8x16(__m256i r[8]) {
    const __m256i b0 = _mm256_unpacklo_epi16(r[0], r[1]), b1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i b2 = _mm256_unpacklo_epi16(r[2], r[3]), b3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i b4 = _mm256_unpacklo_epi16(r[4], r[5]), b5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i b6 = _mm256_unpacklo_epi16(r[6], r[7]), b7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i c0 = _mm256_unpacklo_epi32(b0, b2), c1 = _mm256_unpackhi_epi32(b0, b2);
    const __m256i c2 = _mm256_unpacklo_epi32(b1, b3), c3 = _mm256_unpackhi_epi32(b1, b3);
    const __m256i c4 = _mm256_unpacklo_epi32(b4, b6), c5 = _mm256_unpackhi_epi32(b4, b6);
    const __m256i c6 = _mm256_unpacklo_epi32(b5, b7), c7 = _mm256_unpackhi_epi32(b5, b7);
    r[0] = _mm256_unpacklo_epi64(c0, c4);
    r[1] = _mm256_unpackhi_epi64(c0, c4);
    r[2] = _mm256_unpacklo_epi64(c1, c5);
    r[3] = _mm256_unpackhi_epi64(c1, c5);
    r[4] = _mm256_unpacklo_epi64(c2, c6);
    r[5] = _mm256_unpackhi_epi64(c2, c6);
    r[6] = _mm256_unpacklo_epi64(c3, c7);
    r[7] = _mm256_unpackhi_epi64(c3, c7);
}

QOR_AVX2 inline void transpose8x32(__m256i r[8]) {
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

inline const __m256i *vectorAt(const SourceWalk &w, int32_t x, int32_t y) {
    return reinterpret_cast<const __m256i *>(pixelAt(w, x, y));
}

inline __m256i *destinationVector(const SurfaceBuffer &d, int32_t x, int32_t y) {
    return reinterpret_cast<__m256i *>(destinationAt(d, x, y, 4));
}

// 16-bit sources. Quarter turns in blocks of 8 destination columns by 16 rows (each load takes 16 source
// pixels: two 8 x 8 blocks at once); half turns 16 pixels at a time reversed in registers.
template <class Rule> QOR_AVX2 void turn16Avx2(const SourceWalk &w, const SurfaceBuffer &d, const PixelTransform &t) {
    const RuleRegisters k = ruleRegisters(t);
    int32_t wholeWidth, wholeHeight;
    if (w.pixelStep == -2) {
        const __m256i reverseWords = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12,
                                                      13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
        wholeWidth = d.width & ~15;
        wholeHeight = d.height;
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x = 0; x < wholeWidth; x += 16) {
                // Lane 0 holds pixels x + 15 down to x + 8, lane 1 x + 7 down to x: reverse each, swap them.
                const __m256i v = _mm256_loadu_si256(vectorAt(w, x + 15, y));
                const __m256i ordered = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverseWords), 0x4E);
                store16x8x2<Rule>(destinationAt(d, x, y, 4), destinationAt(d, x + 8, y, 4), ordered, k);
            }
    } else {
        const bool rising = w.rowStep > 0;
        wholeWidth = d.width & ~7;
        wholeHeight = d.height & ~15;
        for (int32_t y0 = 0; y0 < wholeHeight; y0 += 16)
            for (int32_t x0 = 0; x0 < wholeWidth; x0 += 8) {
                __m256i r[8];
                for (int32_t i = 0; i < 8; ++i)
                    r[i] = _mm256_loadu_si256(vectorAt(w, x0 + i, y0 + (rising ? 0 : 15)));
                transpose8x16(r);
                for (int32_t l = 0; l < 8; ++l) {
                    // Rising: lane 0 holds row y0 + l, lane 1 row y0 + 8 + l; falling: y0 + 15 - l, y0 + 7 - l.
                    const int32_t a = rising ? y0 + l : y0 + 15 - l;
                    const int32_t b = rising ? y0 + 8 + l : y0 + 7 - l;
                    store16x8x2<Rule>(destinationAt(d, x0, a, 4), destinationAt(d, x0, b, 4), r[l], k);
                }
            }
    }
    finishEdges<2, Rule>(w, d, wholeWidth, wholeHeight, t);
}

// 32-bit sources. Quarter turns in blocks of 8 x 8; half turns 8 pixels at a time reversed in registers.
template <class Rule> QOR_AVX2 void turn32Avx2(const SourceWalk &w, const SurfaceBuffer &d, const PixelTransform &t) {
    const RuleRegisters k = ruleRegisters(t);
    const int32_t wholeWidth = d.width & ~7;
    int32_t wholeHeight;
    if (w.pixelStep == -4) {
        const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
        wholeHeight = d.height;
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x = 0; x < wholeWidth; x += 8) {
                const __m256i v = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(vectorAt(w, x + 7, y)), reverse);
                _mm256_storeu_si256(destinationVector(d, x, y), Rule::vector(k, v));
            }
    } else {
        const bool rising = w.rowStep > 0;
        wholeHeight = d.height & ~7;
        for (int32_t y0 = 0; y0 < wholeHeight; y0 += 8)
            for (int32_t x0 = 0; x0 < wholeWidth; x0 += 8) {
                __m256i r[8];
                for (int32_t i = 0; i < 8; ++i)
                    r[i] = _mm256_loadu_si256(vectorAt(w, x0 + i, y0 + (rising ? 0 : 7)));
                transpose8x32(r);
                for (int32_t l = 0; l < 8; ++l)
                    _mm256_storeu_si256(destinationVector(d, x0, y0 + (rising ? l : 7 - l)), Rule::vector(k, r[l]));
            }
    }
    finishEdges<4, Rule>(w, d, wholeWidth, wholeHeight, t);
}

// 24-bit sources: eight pixels (24 bytes, read exactly) widened to eight 32-bit lanes, the top byte zero as
// readPixel<3> leaves it. Reversed, lane 0 takes pixels 7-4 and lane 1 pixels 3-0.
template <bool Reversed> QOR_AVX2 inline __m256i load24x8(const uint8_t *p) {
    const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));     // bytes 0-15
    const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 16)); // bytes 16-23
    const __m128i back = _mm_alignr_epi8(tail, front, 12);                           // bytes 12-23 first
    if constexpr (Reversed) {
        const __m256i widen = _mm256_setr_epi8(9, 10, 11, -1, 6, 7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1, 9, 10, 11, -1, 6,
                                               7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1);
        return _mm256_shuffle_epi8(_mm256_set_m128i(front, back), widen);
    } else {
        const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4,
                                               5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        return _mm256_shuffle_epi8(_mm256_set_m128i(back, front), widen);
    }
}

// Quarter turns in blocks of 8 x 8 widened as they are loaded; half turns 8 pixels at a time, reversed as they
// are widened.
template <class Rule> QOR_AVX2 void turn24Avx2(const SourceWalk &w, const SurfaceBuffer &d, const PixelTransform &t) {
    const RuleRegisters k = ruleRegisters(t);
    const int32_t wholeWidth = d.width & ~7;
    int32_t wholeHeight;
    if (w.pixelStep == -3) {
        wholeHeight = d.height;
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x = 0; x < wholeWidth; x += 8)
                _mm256_storeu_si256(destinationVector(d, x, y), Rule::vector(k, load24x8<true>(pixelAt(w, x + 7, y))));
    } else {
        const bool rising = w.rowStep > 0;
        wholeHeight = d.height & ~7;
        for (int32_t y0 = 0; y0 < wholeHeight; y0 += 8)
            for (int32_t x0 = 0; x0 < wholeWidth; x0 += 8) {
                __m256i r[8];
                for (int32_t i = 0; i < 8; ++i)
                    r[i] = load24x8<false>(pixelAt(w, x0 + i, y0 + (rising ? 0 : 7)));
                transpose8x32(r);
                for (int32_t l = 0; l < 8; ++l)
                    _mm256_storeu_si256(destinationVector(d, x0, y0 + (rising ? l : 7 - l)), Rule::vector(k, r[l]));
            }
    }
    finishEdges<3, Rule>(w, d, wholeWidth, wholeHeight, t);
}

// ---- choosing the kernels of a conversion

struct Kernels {
    RunFn run;
    TurnFn turn; // a turn straight through registers, or null: through the tile buffer
};

// A rule for a 32-bit destination: its runs, and its register turn from 16-, 24- or 32-bit sources with AVX2.
template <class Rule> Kernels kernelsTo32(int32_t sb, bool avx2) {
    Kernels k{runFrom<Rule>(sb, 4, avx2), nullptr};
    if (avx2 && sb == 2)
        k.turn = turn16Avx2<Rule>;
    else if (avx2 && sb == 3)
        k.turn = turn24Avx2<Rule>;
    else if (avx2 && sb == 4)
        k.turn = turn32Avx2<Rule>;
    return k;
}

Kernels kernelsFor(int32_t sourceType, int32_t destinationType, PixelRule rule, const PixelTransform &t, bool avx2) {
    const int32_t sb = bytesOf(sourceType), db = bytesOf(destinationType);
    switch (rule) {
    case PixelRule::From565RedHigh:
        return avx2 ? kernelsTo32<Rule565<true>>(2, true) : Kernels{runOf<2, 4, Rule565<true>>(false), turn565<true>};
    case PixelRule::From565BlueHigh:
        return avx2 ? kernelsTo32<Rule565<false>>(2, true)
                    : Kernels{runOf<2, 4, Rule565<false>>(false), turn565<false>};
    case PixelRule::To565:
        return {runOf<4, 2, RuleTo565>(avx2), nullptr};
    case PixelRule::Table:
        break;
    }
    const int32_t pair = sourceType << 16 | destinationType;
    switch (pair) {
#define QOR_PAIR_CASE(S, D)                                                                                            \
    case (S) << 16 | (D):                                                                                              \
        return kernelsTo32<RulePair<(S), (D)>>(bytesOf(S), avx2);
        QOR_COMMON_PAIRS(QOR_PAIR_CASE)
#undef QOR_PAIR_CASE
    default:
        break;
    }
    if (db == 4)
        return t.keepsPositions() ? kernelsTo32<RuleMask>(sb, avx2) : kernelsTo32<RuleTable>(sb, avx2);
    return {t.keepsPositions() ? runFrom<RuleMask>(sb, db, avx2) : runFrom<RuleTable>(sb, db, avx2), nullptr};
}

#undef QOR_AVX2

} // namespace

void convertUnitWalk(const SourceWalk &w, const SurfaceBuffer &d, int32_t sourceType, int32_t destinationType,
                     PixelRule rule) {
    const int32_t sb = bytesOf(sourceType), db = bytesOf(destinationType);
    if (sb == 0 || db == 0)
        return;
    const PixelTransform t = makeTransform(sourceType, destinationType);
    const Kernels k = kernelsFor(sourceType, destinationType, rule, t, useAvx2());
    if (w.pixelStep == sb) {
        // No turn: each destination row is a source row.
        for (int32_t y = 0; y < d.height; ++y)
            k.run(pixelAt(w, 0, y), destinationAt(d, 0, y, db), d.width, t);
        return;
    }
    if (k.turn != nullptr) {
        k.turn(w, d, t);
        return;
    }
    switch (sb) {
    case 1:
        bufferedTurn<1>(w, d, db, k.run, t);
        break;
    case 2:
        bufferedTurn<2>(w, d, db, k.run, t);
        break;
    case 3:
        bufferedTurn<3>(w, d, db, k.run, t);
        break;
    default:
        bufferedTurn<4>(w, d, db, k.run, t);
        break;
    }
}

} // namespace qor::pixel_kernels

namespace qor {

bool pixelIsaAvailable(PixelIsa isa) { return isa == PixelIsa::Baseline || pixel_kernels::processorHasAvx2(); }

PixelIsa pixelCurrentIsa() { return pixel_kernels::useAvx2() ? PixelIsa::Avx2 : PixelIsa::Baseline; }

bool pixelSelectIsa(PixelIsa isa) {
    if (!pixelIsaAvailable(isa))
        return false;
    pixel_kernels::gIsa.store(isa == PixelIsa::Avx2 ? 2 : 1, std::memory_order_relaxed);
    return true;
}

} // namespace qor
