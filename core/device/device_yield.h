#pragma once

// Yield, wake, quit and exit: platform entries 428, 430, 440, 443, 444, 445 and the yield's operations.

#include <cstdint>

#include "core/api/api_core_state.h"
#include "core/api/api_device_numbers.h"

struct ThreadRecord;

constexpr int32_t kShortYieldWindowMs = 10;
constexpr int32_t kWaitWithoutLimit = 0x7FFFFFFF;
constexpr int32_t kKeepAwakeRenewalSeconds = 10;

extern "C" {
int64_t qorDeviceYield(int32_t ms);        // 444
void qorDeviceYieldUntilEvent(int32_t ms); // 445
void qorDeviceInterruptYield();            // 443
int32_t qorDeviceRequestQuit();            // 440: a 32-bit 0 or 1, the result of the wake
uint8_t qorDeviceCheckQuitRequest();       // 428
void qorDeviceExit(int32_t code);          // 430: returns only on a thread the runtime does not know
}

// The configured quit time (absolute milliseconds, 0 = none) and its armed flag, set up by the debug
// settings and armed when the application runs. 64-bit, so a large time cannot wrap to the past.
void deviceSetQuitTime(int64_t ms);
void deviceArmQuitTime(bool armed);
int64_t deviceQuitTime();

void deviceWaitSlice(int32_t ms, int64_t now);
int64_t deviceWaitFor(int32_t ms);
int32_t deviceQuitTimerLimit(int64_t now, int32_t wait);
