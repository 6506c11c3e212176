// The address waits as Linux futexes on the 4-byte word, private to the process.
#include "platform/win32/wait_on_address.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/win32/error_codes.h"
#include "platform/win32/last_error.h"

namespace {

long futex(volatile void *address, int operation, uint32_t value, const timespec *timeout) {
    return syscall(SYS_futex, const_cast<void *>(address), operation, value, timeout, nullptr, 0);
}

} // namespace

BOOL WaitOnAddress(volatile void *address, void *compareAddress, size_t addressSize, DWORD milliseconds) {
    if (address == nullptr || compareAddress == nullptr || addressSize != sizeof(uint32_t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint32_t expected;
    std::memcpy(&expected, compareAddress, sizeof expected);
    timespec limit{};
    const timespec *timeout = nullptr;
    if (milliseconds != INFINITE) {
        limit.tv_sec = static_cast<time_t>(milliseconds / 1000);
        limit.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
        timeout = &limit;
    }
    // The kernel compares the word with the value atomically before it sleeps, so a change made (and woken)
    // between the caller's check and this call is never missed.
    if (futex(address, FUTEX_WAIT_PRIVATE, expected, timeout) == 0)
        return TRUE;
    if (errno == ETIMEDOUT) {
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    return TRUE; // EAGAIN (the word had changed) or EINTR (a spurious wake)
}

void WakeByAddressSingle(void *address) {
    if (address != nullptr)
        futex(address, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

void WakeByAddressAll(void *address) {
    if (address != nullptr)
        futex(address, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}
