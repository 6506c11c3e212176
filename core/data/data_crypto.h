// The crypto device (device 22): SHA-1 digests in one call or in steps, a random number from the system's
// cryptographic source, and the check of a PKCS#1 v1.5 RSA signature over a SHA-1 digest.
#pragma once

#include <cstdint>

#include "core/data/data_sha1.h"

enum CryptoError : int32_t {
    kCryptoErrorBadParameter = 1,
    kCryptoErrorNoFreeContext = 2,
    kCryptoErrorFailed = 6,
    kCryptoErrorOutOfMemory = 8,
};

inline constexpr int32_t kSha1PoolSize = 4;
// Shortest modulus whose block holds the padding, the DigestInfo prefix and a 20-byte digest.
inline constexpr int32_t kRsaDigestInfoMinModulus = 38;
inline constexpr int32_t kRsaDigestInfoDigestSize = 20;
// The bare block's bytes around the digest: 0x00 0x01 ... 0x00.
inline constexpr int32_t kRsaBareOverhead = 3;

// Module state (block 24), under the API lock.
struct CryptoModuleState {
    uint8_t inUse[kSha1PoolSize];
    Sha1Context contexts[kSha1PoolSize];
    int32_t start;
};

int32_t cryptoModuleStart();
void cryptoModuleStop();

extern "C" {
// 403 qorCryptoGetError and 404 qorCryptoGetErrorString are in core/device_errors.h.
uint32_t qorCryptoGetRandom();                                                       // 405
int32_t qorCryptoSha1(const void *data, int32_t length, uint8_t *output);            // 406
int32_t qorCryptoSha1Finish(Sha1Context *context, uint8_t *output);                  // 407
Sha1Context *qorCryptoSha1Start();                                                   // 408
int32_t qorCryptoSha1Update(Sha1Context *context, const void *data, int32_t length); // 409
int32_t qorCryptoRsaVerify(const uint8_t *signature, int32_t signatureLength, const uint8_t *digest,
                           int32_t digestLength, const uint8_t *modulus, int32_t modulusLength, const uint8_t *exponent,
                           int32_t exponentLength); // 410
}

// Test seam: the number of big-number nodes still live after the last signature check (0 when it cleaned up).
int32_t cryptoRsaLiveNodesAfterLastCheck();
