/*
 * Keeps a countdown and an error code for each kind of file call, which a host sets and the calls
 * consume, plus a flag that forces the walk by hand.
 */
#include "platform/win32/files_host.h"

#include <atomic>

#include "platform/win32/last_error.h"

namespace qor::win32 {
namespace {

constexpr int kCalls = static_cast<int>(FileCall::Count);

struct Failure {
    std::atomic<int> remaining{0};
    std::atomic<DWORD> error{0};
};

Failure gFailures[kCalls]; // atomics: armed by the host, consumed by any thread
std::atomic<bool> gBeneathWalkForced{false};

} // namespace

void hostFailFileCalls(FileCall call, DWORD error, int count) {
    Failure &f = gFailures[static_cast<int>(call)];
    // Stored before the count, so a thread that takes one of the new failures finds its error
    // already in place.
    f.error.store(error);
    f.remaining.store(count > 0 ? count : 0);
}

void hostClearFileFailures() {
    for (Failure &f : gFailures)
        f.remaining.store(0);
}

bool fileCallFails(FileCall call) noexcept {
    Failure &f = gFailures[static_cast<int>(call)];
    int left = f.remaining.load(std::memory_order_relaxed);
    while (left > 0) {
        // A failed exchange reloads left, so of two threads racing for a count of 1, one fails and
        // the other sees 0.
        if (f.remaining.compare_exchange_weak(left, left - 1)) {
            SetLastError(f.error.load());
            return true;
        }
    }
    return false;
}

void hostForceBeneathWalk(bool force) { gBeneathWalkForced.store(force); }

bool beneathWalkForced() noexcept { return gBeneathWalkForced.load(std::memory_order_relaxed); }

} // namespace qor::win32
