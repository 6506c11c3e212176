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

// The block function behind the steps: the processor's SHA instructions where it has them (chosen once, at
// the first use), the portable rounds otherwise. Both give the same digests; tests and benchmarks pick one.
enum class Sha1Engine { Portable, ShaExtensions };
bool sha1EngineAvailable(Sha1Engine engine);
Sha1Engine sha1CurrentEngine();
// Makes the engine the one every later step uses; false (nothing changes) when this processor lacks it.
bool sha1SelectEngine(Sha1Engine engine);
