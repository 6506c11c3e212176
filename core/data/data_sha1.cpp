#include "core/data/data_sha1.h"

#include <cstring>

namespace {

inline uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void compress(uint32_t state[5], const uint8_t block[kSha1BlockSize]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
    for (int i = 16; i < 80; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

} // namespace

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
    if (used > 0) {
        size_t take = kSha1BlockSize - used;
        if (length < take) {
            std::memcpy(context->block + used, data, length);
            return;
        }
        std::memcpy(context->block + used, data, take);
        compress(context->state, context->block);
        data += take;
        length -= take;
    }
    for (; length >= kSha1BlockSize; data += kSha1BlockSize, length -= kSha1BlockSize)
        compress(context->state, data);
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
