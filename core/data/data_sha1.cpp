// SHA-1 in steps. The block function runs the 80 rounds either with the SHA instructions of x86 processors
// (four rounds per instruction, the message schedule in vector registers) or as unrolled portable code over a
// 16-word schedule ring; the processor's CPUID answer picks one the first time a block is compressed.
#include "core/data/data_sha1.h"

#include <atomic>
#include <cpuid.h>
#include <cstring>
#include <immintrin.h>

namespace {

using CompressBlocks = void (*)(uint32_t state[5], const uint8_t *data, size_t blocks);

// ---- portable rounds

inline uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

inline uint32_t loadBigEndian(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
}

// The schedule word i (16 and more) from the ring of the last sixteen, stored back in its place.
#define QOR_SHA1_SCHEDULE(i)                                                                                           \
    (w[(i)&15] = rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))

// One round; the caller renames the five working variables instead of moving them.
#define QOR_SHA1_ROUND(a, b, c, d, e, f, k, word)                                                                      \
    do {                                                                                                               \
        (e) += rotl((a), 5) + (f) + (k) + (word);                                                                      \
        (b) = rotl((b), 30);                                                                                           \
    } while (0)

#define QOR_SHA1_CHOOSE(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define QOR_SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define QOR_SHA1_MAJORITY(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

// Five rounds with the variables renamed in turn, so that after them each is back in its own name.
#define QOR_SHA1_FIVE(fn, k, i, word)                                                                                  \
    QOR_SHA1_ROUND(a, b, c, d, e, fn(b, c, d), k, word(i));                                                            \
    QOR_SHA1_ROUND(e, a, b, c, d, fn(a, b, c), k, word((i) + 1));                                                      \
    QOR_SHA1_ROUND(d, e, a, b, c, fn(e, a, b), k, word((i) + 2));                                                      \
    QOR_SHA1_ROUND(c, d, e, a, b, fn(d, e, a), k, word((i) + 3));                                                      \
    QOR_SHA1_ROUND(b, c, d, e, a, fn(c, d, e), k, word((i) + 4))

#define QOR_SHA1_INPUT(i) (w[i] = loadBigEndian(data + 4 * (i)))

constexpr uint32_t kK0 = 0x5A827999;
constexpr uint32_t kK1 = 0x6ED9EBA1;
constexpr uint32_t kK2 = 0x8F1BBCDC;
constexpr uint32_t kK3 = 0xCA62C1D6;

void compressPortable(uint32_t state[5], const uint8_t *data, size_t blocks) {
    for (; blocks > 0; --blocks, data += kSha1BlockSize) {
        uint32_t w[16];
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        QOR_SHA1_FIVE(QOR_SHA1_CHOOSE, kK0, 0, QOR_SHA1_INPUT);
        QOR_SHA1_FIVE(QOR_SHA1_CHOOSE, kK0, 5, QOR_SHA1_INPUT);
        QOR_SHA1_FIVE(QOR_SHA1_CHOOSE, kK0, 10, QOR_SHA1_INPUT);
        QOR_SHA1_ROUND(a, b, c, d, e, QOR_SHA1_CHOOSE(b, c, d), kK0, QOR_SHA1_INPUT(15));
        QOR_SHA1_ROUND(e, a, b, c, d, QOR_SHA1_CHOOSE(a, b, c), kK0, QOR_SHA1_SCHEDULE(16));
        QOR_SHA1_ROUND(d, e, a, b, c, QOR_SHA1_CHOOSE(e, a, b), kK0, QOR_SHA1_SCHEDULE(17));
        QOR_SHA1_ROUND(c, d, e, a, b, QOR_SHA1_CHOOSE(d, e, a), kK0, QOR_SHA1_SCHEDULE(18));
        QOR_SHA1_ROUND(b, c, d, e, a, QOR_SHA1_CHOOSE(c, d, e), kK0, QOR_SHA1_SCHEDULE(19));
        QOR_SHA1_FIVE(QOR_SHA1_PARITY, kK1, 20, QOR_SHA1_SCHEDULE);
        QOR_SHA1_FIVE(QOR_SHA1_PARITY, kK1, 25, QOR_SHA1_SCHEDULE);
        QOR_SHA1_FIVE(QOR_SHA1_PARITY, kK1, 30, QOR_SHA1_SCHEDULE);
        QOR_SHA1_FIVE(QOR_SHA1_PARITY, kK1, 35, QOR_SHA1_SCHEDULE);
        QOR_SHA1_FIVE(QOR_SHA1_MAJORITY, kK2, 40, QOR_SHA1_SCHEDULE);
        QOR_SHA1_FIVE(QOR_SHA1_MAJORITY, kK2, 45, QOR_SHA1_SCHEDULE);
        QOR_SHA1_FIVE(QOR_SHA1_MAJORITY, kK2, 50, QOR_SHA1_SCHEDULE);
        QOR_SHA1_FIVE(QOR_SHA1_MAJORITY, kK2, 55, QOR_SHA1_SCHEDULE);
        QOR_SHA1_FIVE(QOR_SHA1_PARITY, kK3, 60, QOR_SHA1_SCHEDULE);
        QOR_SHA1_FIVE(QOR_SHA1_PARITY, kK3, 65, QOR_SHA1_SCHEDULE);
        QOR_SHA1_FIVE(QOR_SHA1_PARITY, kK3, 70, QOR_SHA1_SCHEDULE);
        QOR_SHA1_FIVE(QOR_SHA1_PARITY, kK3, 75, QOR_SHA1_SCHEDULE);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#undef QOR_SHA1_INPUT
#undef QOR_SHA1_FIVE
#undef QOR_SHA1_MAJORITY
#undef QOR_SHA1_PARITY
#undef QOR_SHA1_CHOOSE
#undef QOR_SHA1_ROUND
#undef QOR_SHA1_SCHEDULE

// ---- SHA instructions
//
// The registers hold A in the top lane of abcd and E in the top lane of e. Group g of four rounds takes the
// message vector m_g (schedule words 4g..4g+3, word 4g in the top lane), kept in slot g % 4: sha1nexte turns
// the abcd that entered the group before into this group's E and adds the words, and sha1rnds4 runs the four
// rounds with the group's function and constant. A later vector is m_k = sha1msg2(sha1msg1(m_k-4, m_k-3) xor
// m_k-2, m_k-1); each part is done as soon as its last input exists, in the slot that m_k will occupy, whose
// earlier vector m_k-4 has no use left by then.

#define QOR_SHA1_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Group g, then what m_g finishes or adds to: m_g+1 (its last step), m_g+2 (the xor), m_g+3 (its first step).
#define QOR_SHA1_GROUP(g)                                                                                              \
    do {                                                                                                               \
        e = (g) == 0 ? _mm_add_epi32(e, m[0]) : _mm_sha1nexte_epu32(previous, m[(g)&3]);                               \
        previous = abcd;                                                                                               \
        abcd = _mm_sha1rnds4_epu32(abcd, e, (g) / 5);                                                                  \
        if ((g) + 1 >= 4 && (g) + 1 < 20)                                                                              \
            m[((g) + 1) & 3] = _mm_sha1msg2_epu32(m[((g) + 1) & 3], m[(g)&3]);                                         \
        if ((g) + 2 >= 4 && (g) + 2 < 20)                                                                              \
            m[((g) + 2) & 3] = _mm_xor_si128(m[((g) + 2) & 3], m[(g)&3]);                                              \
        if ((g) + 3 >= 4 && (g) + 3 < 20)                                                                              \
            m[((g) + 3) & 3] = _mm_sha1msg1_epu32(m[((g) + 3) & 3], m[(g)&3]);                                         \
    } while (0)

QOR_SHA1_TARGET void compressShaExtensions(uint32_t state[5], const uint8_t *data, size_t blocks) {
    const __m128i byteOrder = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += kSha1BlockSize) {
        const __m128i abcdBefore = abcd;
        __m128i m[4];
        __m128i e = e0;
        __m128i previous = abcd;
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * i)), byteOrder);
        QOR_SHA1_GROUP(0);
        QOR_SHA1_GROUP(1);
        QOR_SHA1_GROUP(2);
        QOR_SHA1_GROUP(3);
        QOR_SHA1_GROUP(4);
        QOR_SHA1_GROUP(5);
        QOR_SHA1_GROUP(6);
        QOR_SHA1_GROUP(7);
        QOR_SHA1_GROUP(8);
        QOR_SHA1_GROUP(9);
        QOR_SHA1_GROUP(10);
        QOR_SHA1_GROUP(11);
        QOR_SHA1_GROUP(12);
        QOR_SHA1_GROUP(13);
        QOR_SHA1_GROUP(14);
        QOR_SHA1_GROUP(15);
        QOR_SHA1_GROUP(16);
        QOR_SHA1_GROUP(17);
        QOR_SHA1_GROUP(18);
        QOR_SHA1_GROUP(19);
        // E after the last group comes from the abcd that entered it; add the block's starting E to it.
        e0 = _mm_sha1nexte_epu32(previous, e0);
        abcd = _mm_add_epi32(abcd, abcdBefore);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef QOR_SHA1_GROUP
#undef QOR_SHA1_TARGET

// ---- choice

// CPUID leaf 7 (sub-leaf 0) EBX bit 29: the SHA instructions; leaf 1 ECX bits 9 and 19: SSSE3 and SSE4.1,
// which the vector code also uses.
bool processorHasShaExtensions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & (1u << 9)) == 0 || (ecx & (1u << 19)) == 0)
        return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 29)) != 0;
}

bool shaExtensionsPresent() {
    static const bool present = processorHasShaExtensions();
    return present;
}

CompressBlocks engineFunction(Sha1Engine engine) {
    return engine == Sha1Engine::ShaExtensions ? compressShaExtensions : compressPortable;
}

std::atomic<CompressBlocks> gCompress{nullptr};

CompressBlocks compressFunction() {
    CompressBlocks f = gCompress.load(std::memory_order_relaxed);
    if (f == nullptr) {
        f = engineFunction(shaExtensionsPresent() ? Sha1Engine::ShaExtensions : Sha1Engine::Portable);
        CompressBlocks expected = nullptr;
        if (!gCompress.compare_exchange_strong(expected, f, std::memory_order_relaxed))
            f = expected;
    }
    return f;
}

} // namespace

bool sha1EngineAvailable(Sha1Engine engine) { return engine == Sha1Engine::Portable || shaExtensionsPresent(); }

Sha1Engine sha1CurrentEngine() {
    return compressFunction() == compressShaExtensions ? Sha1Engine::ShaExtensions : Sha1Engine::Portable;
}

bool sha1SelectEngine(Sha1Engine engine) {
    if (!sha1EngineAvailable(engine))
        return false;
    gCompress.store(engineFunction(engine), std::memory_order_relaxed);
    return true;
}

void sha1Start(Sha1Context *context) {
    static const uint32_t kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::memcpy(context->state, kInitial, sizeof kInitial);
    context->bitCount[0] = context->bitCount[1] = 0;
    std::memset(context->block, 0, sizeof context->block);
}

void sha1Update(Sha1Context *context, const uint8_t *data, size_t length) {
    size_t used = (context->bitCount[0] >> 3) & (kSha1BlockSize - 1);
    uint64_t bits =
        (static_cast<uint64_t>(context->bitCount[1]) << 32 | context->bitCount[0]) + static_cast<uint64_t>(length) * 8;
    context->bitCount[0] = static_cast<uint32_t>(bits);
    context->bitCount[1] = static_cast<uint32_t>(bits >> 32);
    const CompressBlocks compress = compressFunction();
    if (used > 0) {
        size_t take = kSha1BlockSize - used;
        if (length < take) {
            std::memcpy(context->block + used, data, length);
            return;
        }
        std::memcpy(context->block + used, data, take);
        compress(context->state, context->block, 1);
        data += take;
        length -= take;
    }
    const size_t blocks = length / kSha1BlockSize;
    if (blocks > 0) {
        compress(context->state, data, blocks);
        data += blocks * kSha1BlockSize;
        length -= blocks * kSha1BlockSize;
    }
    std::memcpy(context->block, data, length);
}

void sha1Finish(Sha1Context *context, uint8_t *digest) {
    uint8_t count[8];
    for (int i = 0; i < 4; ++i) {
        count[i] = static_cast<uint8_t>(context->bitCount[1] >> (24 - 8 * i));
        count[4 + i] = static_cast<uint8_t>(context->bitCount[0] >> (24 - 8 * i));
    }
    static const uint8_t kPad[kSha1BlockSize] = {0x80};
    size_t used = (context->bitCount[0] >> 3) & (kSha1BlockSize - 1);
    size_t padding = used < 56 ? 56 - used : 120 - used;
    sha1Update(context, kPad, padding);
    sha1Update(context, count, sizeof count);
    if (digest != nullptr)
        for (int i = 0; i < 20; ++i)
            digest[i] = static_cast<uint8_t>(context->state[i / 4] >> (24 - 8 * (i % 4)));
    volatile uint8_t *wipe = reinterpret_cast<volatile uint8_t *>(context);
    for (size_t i = 0; i < sizeof *context; ++i)
        wipe[i] = 0;
}
