#pragma once

// Yield, wake, quit and exit: platform entries 428, 430, 440, 443, 444, 445 and the yield's operations.

#include <cstdint>

namespace qor {

struct ThreadRecord;

constexpr int32_t kShortYieldWindowMs = 10;
constexpr int32_t kWaitWithoutLimit = 0x7FFFFFFF;
constexpr int32_t kKeepAwakeRenewalSeconds = 10;

// Device-core callback ids.
enum DeviceCallback : int32_t {
    kDeviceCallbackPause = 0,
    kDeviceCallbackResume = 1,
    kDeviceCallbackQuit = 2,
    kDeviceCallbackVolumeUp = 17,
    kDeviceCallbackVolumeDown = 18,
};
constexpr int32_t kDeviceCore = 0;
constexpr int32_t kDeviceGL = 20;
constexpr int32_t kDeviceCallbackIdCount = 34;

enum AppState : int32_t { kAppStatePaused = 3, kAppStateQuitting = 4, kAppStateRunning = 5 };

int64_t qorDeviceYield(int32_t ms);                // 444
void qorDeviceYieldUntilEvent(int32_t ms);         // 445
void qorDeviceInterruptYield();                    // 443
int32_t qorDeviceRequestQuit();                    // 440: 32-bit 0/1, the result of the wake
int32_t qorDeviceCheckQuitRequest();               // 428
void qorDeviceExit(int32_t code); // 430: returns only on a thread the runtime does not know

void deviceWakeThread(ThreadRecord* record);
void deviceWaitSlice(int32_t ms, int64_t now);
int64_t deviceWaitFor(int32_t ms);
int32_t deviceQuitTimerLimit(int64_t now, int32_t wait);

} // namespace qor
