#pragma once

// The pause handshake: the front end's suspend and resume, and each application thread's side.

#include <cstdint>

constexpr int32_t kHandshakeTimeoutMs = 5000;

// Devices of later modules reached around a pause and in the yield's device poll. Each hook is called
// only while its module is up; a hook left null is skipped.
struct DeviceHooks {
    void (*soundOnSuspend)() = nullptr;
    void (*soundOnResume)() = nullptr;
    void (*audioOnSuspend)() = nullptr;
    void (*audioOnResume)() = nullptr;
    void (*videoOnSuspend)() = nullptr;
    void (*videoOnResume)() = nullptr;
    void (*surfaceRendererTrim)() = nullptr;
    void (*surfaceInvalidateAll)() = nullptr;
    void (*keyboardReset)() = nullptr;
    void (*socketPoll)() = nullptr;
    bool (*glSuspendWithApp)() = nullptr; // whether the GL module asks for its callbacks
    void (*deviceReleaseDisplayAwake)() = nullptr;
};
DeviceHooks &deviceHooks();

// The stop's time-out inside the pause handling: the handshake bound, lowered by tests.
void deviceSetStopTimeoutMs(int32_t ms);

bool deviceSuspend(bool wait);
bool deviceResume(bool wait);
void deviceHandlePause();
void devicePauseCheck();
void deviceEnterPause();
void deviceLeavePause();
void deviceNotifyVolumeKey(bool up);
extern "C" uint8_t qorDeviceCheckPaused(); // 427
