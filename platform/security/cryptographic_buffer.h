// Windows.Security.Cryptography.CryptographicBuffer, as far as the runtime uses it: a random number from the
// system's cryptographic source (the kernel's, through getrandom).
#pragma once

#include <cstdint>

namespace rt::security {

// The statics of CryptographicBuffer (ICryptographicBufferStatics).
class CryptographicBufferStatics {
public:
    // A uniformly random 32-bit number; throws a platform exception when the source fails.
    static uint32_t GenerateRandomNumber();
};

// Host and test surface: the source fails while this returns true.
using RandomSourceFailure = bool (*)();
void cryptographicBufferSetFailure(RandomSourceFailure failure);

} // namespace rt::security
