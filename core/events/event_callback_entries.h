#pragma once
// Register and unregister entries of the devices whose callbacks go straight to the event queue. Every
// registration is for the calling thread, without target and without the only-one rule; unregistering id -1
// removes every callback of the device.

#include "core/events/event_callbacks.h"

#include <cstdint>

constexpr int32_t kAudioCallbackIdCount = 3;
constexpr int32_t kDebugCallbackIdCount = 2;
constexpr int32_t kGLCallbackIdCount = 2;
constexpr int32_t kKeyboardCallbackIdCount = 2;
constexpr int32_t kPointerCallbackIdCount = 5;
constexpr int32_t kSurfaceCallbackIdCount = 3;
constexpr int32_t kVideoCallbackIdCount = 3;

extern "C" {
int32_t qorAudioRegister(int32_t callbackId, CallbackFunction fn, void *userData);    // 386
int32_t qorAudioUnregister(int32_t callbackId, CallbackFunction fn);                  // 390
int32_t qorDebugRegister(int32_t callbackId, CallbackFunction fn, void *userData);    // 419
int32_t qorDebugUnregister(int32_t callbackId, CallbackFunction fn);                  // 425
int32_t qorGLRegister(int32_t callbackId, CallbackFunction fn, void *userData);       // 488
int32_t qorGLUnregister(int32_t callbackId, CallbackFunction fn);                     // 489
int32_t qorKeyboardRegister(int32_t callbackId, CallbackFunction fn, void *userData); // 508
int32_t qorKeyboardUnregister(int32_t callbackId, CallbackFunction fn);               // 510
int32_t qorPointerRegister(int32_t callbackId, CallbackFunction fn, void *userData);  // 536
int32_t qorPointerUnregister(int32_t callbackId, CallbackFunction fn);                // 538
int32_t qorSurfaceRegister(int32_t callbackId, CallbackFunction fn, void *userData);  // 586
int32_t qorSurfaceUnregister(int32_t callbackId, CallbackFunction fn);                // 591
int32_t qorVideoRegister(int32_t callbackId, CallbackFunction fn, void *userData);    // 615
int32_t qorVideoUnregister(int32_t callbackId, CallbackFunction fn);                  // 619
}
