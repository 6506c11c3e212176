#pragma once
// Platform entries of the timer device (592-600) and the qorHighResTimer extension's member.

#include "core/api/api_clock.h"
#include "core/events/event_timers.h"
#include "qor/timer_properties.h"

#include <cstdint>

extern "C" {
int32_t qorTimerCancelTimer(TimerCallback fn, void *userData); // 592
// 593 qorTimerGetError and 594 qorTimerGetErrorString are with the other devices' (core/api/api_errors.h).
int32_t qorTimerGetInt(int32_t property);             // 595
int64_t qorTimerGetLocalTimeOffset(int64_t *utcTime); // 596
// 597 and 598: qorTimerGetMs (core/api/api_clock.h); 599: qorTimerGetUTC (core/api/api_clock.h)
int32_t qorTimerSetTimer(uint32_t ms, TimerCallback fn, void *userData); // 600
}

// The qorHighResTimer extension's function table (one member).
constexpr int32_t kHighResTimerMemberCount = 1;
extern void *const qorHighResTimerFunctions[kHighResTimerMemberCount];
