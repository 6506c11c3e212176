/*
 * Draws a 32-bit number from the kernel's random source, and lets a host make that draw fail
 * through a process-wide callback. The callback is consulted before each draw, and both a
 * simulated and a real failure surface as the same exception.
 */
#include "platform/security/cryptographic_buffer.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>

#include "platform/rt/exceptions.h"

namespace rt::security {

namespace {
std::atomic<RandomSourceFailure> gFailure{nullptr};
}

uint32_t CryptographicBufferStatics::GenerateRandomNumber() {
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces it
    // meanwhile.
    RandomSourceFailure failure = gFailure.load();
    if (failure != nullptr && failure())
        throw COMException(E_FAIL, "the random source failed");
    uint32_t value = 0;
    auto *out = reinterpret_cast<unsigned char *>(&value);
    size_t have = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal; the loop keeps
    // what has arrived and asks only for the remainder.
    while (have < sizeof value) {
        ssize_t got = getrandom(out + have, sizeof value - have, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw COMException(E_FAIL, "the random source failed");
        }
        have += static_cast<size_t>(got);
    }
    return value;
}

void cryptographicBufferSetFailure(RandomSourceFailure failure) { gFailure.store(failure); }

} // namespace rt::security
