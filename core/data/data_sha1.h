// SHA-1 digests (FIPS 180-1), in steps over a context.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kSha1DigestSize = 20;
inline constexpr size_t kSha1BlockSize = 64;

struct Sha1Context {
    uint32_t state[5];
    uint32_t bitCount[2]; // low word, high word
    uint8_t block[kSha1BlockSize];
};

void sha1Start(Sha1Context *context);
void sha1Update(Sha1Context *context, const uint8_t *data, size_t length);
// Writes the digest (when digest is not null) and wipes the context.
void sha1Finish(Sha1Context *context, uint8_t *digest);
