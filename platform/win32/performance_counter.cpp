/*
 * Serves tick counts from the steady clock; both calls share one tick rate, so a difference of two
 * counts divided by the frequency gives seconds.
 */
#include "platform/win32/performance_counter.h"

#include <chrono>

namespace {
// 100-nanosecond ticks, the resolution the platform reports.
constexpr LONGLONG kTicksPerSecond = 10'000'000;
} // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER *count) {
    if (count == nullptr)
        return FALSE;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast cuts toward zero: 250 ns gives 2 ticks.
    count->QuadPart =
        std::chrono::duration_cast<std::chrono::duration<LONGLONG, std::ratio<1, kTicksPerSecond>>>(now).count();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency) {
    if (frequency == nullptr)
        return FALSE;
    frequency->QuadPart = kTicksPerSecond;
    return TRUE;
}
