#pragma once
// Host-side view of the time-zone stand-in (tests only; the runtime never includes this header).

#include <cstdint>

// How many times GetTimeZoneInformation has been called in this process.
uint64_t timeZoneHostQueryCount();
