#pragma once
// The runtime's clocks: milliseconds since the clock base (the first timer-module start of the process),
// UTC milliseconds that follow the performance counter, and nanoseconds. The counter and the system clock
// come from a source that tests can replace.

#include <cstdint>

struct ClockSource {
    int64_t (*counter)();       // performance counter ticks
    int64_t (*frequency)();     // ticks per second
    int64_t (*systemSeconds)(); // wall clock, whole seconds since 1970-01-01 UTC
};

// Installs `source` (null: the platform's clocks again). The clock base and the UTC correction are kept.
void clockSetSource(const ClockSource *source);

// Performance counter converted to milliseconds (without overflowing for any counter value).
int64_t timerQpcMs();
// Sets the clock base to the current counter milliseconds unless it is already set.
void clockEnsureBase();
int64_t clockBase();

extern "C" {
int64_t qorTimerGetMs();
int64_t qorTimerGetUTC();
int64_t qorHighResTimerGetNanoseconds();
}
