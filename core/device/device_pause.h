#pragma once

// The pause handshake: the front end's suspend and resume, and each application thread's side.

#include <cstdint>

constexpr int32_t kHandshakeTimeoutMs = 5000;

// The stop's time-out inside the pause handling: the handshake bound, lowered by tests.
void deviceSetStopTimeoutMs(int32_t ms);

bool deviceSuspend(bool wait);
bool deviceResume(bool wait);
void deviceHandlePause();
void devicePauseCheck();
void deviceEnterPause();
// The core's stop: withdraws the two semaphores, lets go of suspends and resumes waiting on them, and closes
// them once no use is in flight.
void devicePauseSemaphoresClose();
void deviceLeavePause();
void deviceNotifyVolumeKey(bool up);
extern "C" uint8_t qorDeviceCheckPaused(); // 427
