// The runtime's clocks over the performance counter and the system clock.
#include "core/api/api_clock.h"
#include "core/api/api_clock_testing.h"

#include "platform/win32/performance_counter.h"
#include "platform/win32/time_zone.h"

#include <atomic>
#include <mutex>

namespace {

int64_t platformCounter() {
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}
int64_t platformFrequency() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

int64_t platformSystemSeconds() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000u) - kFileTimeUnixEpochSeconds;
}

const ClockSource kPlatformSource{platformCounter, platformFrequency, platformSystemSeconds};

std::atomic<const ClockSource *> gSource{&kPlatformSource};
// Both read by any thread; the base is set once by the first timer start, the correction by the first read.
std::atomic<int64_t> gClockBase{0};
std::atomic<int64_t> gUtcCorrection{0};
std::atomic<bool> gUtcCorrectionSet{false};
std::mutex gUtcMutex;

int64_t counterToMs(int64_t counter, int64_t frequency) {
    if (frequency <= 0) {
        return 0;
    }
    // A whole number of ticks per millisecond (every counter here): one division, the same result as below.
    if (frequency % 1000 == 0) {
        return counter / (frequency / 1000);
    }
    // Split, so that counter * 1000 never overflows on a long-running machine.
    return (counter / frequency) * 1000 + (counter % frequency) * 1000 / frequency;
}

} // namespace

void clockSetSource(const ClockSource *source) { gSource.store(source != nullptr ? source : &kPlatformSource); }

void clockResetForTesting() {
    std::lock_guard<std::mutex> g(gUtcMutex);
    gClockBase.store(0);
    gUtcCorrectionSet.store(false);
    gUtcCorrection.store(0);
}

int64_t timerQpcMs() {
    const ClockSource *s = gSource.load(std::memory_order_acquire);
    return counterToMs(s->counter(), s->frequency());
}

void clockEnsureBase() {
    int64_t expected = 0;
    gClockBase.compare_exchange_strong(expected, timerQpcMs());
}

int64_t clockBase() { return gClockBase.load(std::memory_order_acquire); }

extern "C" int64_t qorTimerGetMs() { return timerQpcMs() - clockBase(); }

extern "C" int64_t qorTimerGetUTC() {
    if (!gUtcCorrectionSet.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> g(gUtcMutex);
        if (!gUtcCorrectionSet.load(std::memory_order_relaxed)) {
            const ClockSource *s = gSource.load(std::memory_order_acquire);
            int64_t seconds = s->systemSeconds();
            gUtcCorrection.store((seconds - timerQpcMs() / 1000) * 1000, std::memory_order_relaxed);
            gUtcCorrectionSet.store(true, std::memory_order_release);
        }
    }
    return timerQpcMs() + gUtcCorrection.load(std::memory_order_relaxed);
}

extern "C" int64_t qorHighResTimerGetNanoseconds() {
    const ClockSource *s = gSource.load(std::memory_order_acquire);
    int64_t frequency = s->frequency();
    if (frequency <= 0) {
        return 0;
    }
    return static_cast<int64_t>(static_cast<double>(s->counter()) * 1e9 / static_cast<double>(frequency));
}
