/*
 * Gives seven devices their entries for adding and removing callbacks. Each entry fixes its device
 * number and id count at compile time and forwards to one of two templates, which call the shared
 * callback functions and hand back their result. No state is kept here, and ids and function
 * pointers are passed on unchecked.
 */
#include "core/events/event_callback_entries.h"

namespace {

// A device's two entries must name the same device and count; otherwise a callback added by one
// could not be found by the other.
template <uint32_t Device, int32_t IdCount>
int32_t registerFor(int32_t callbackId, CallbackFunction fn, void *userData) {
    return callbackRegister(static_cast<int32_t>(Device), IdCount, callbackId, fn, userData, false);
}

// There is no userData argument, so a caller cannot single out one of two registrations that
// differ only in it.
template <uint32_t Device, int32_t IdCount> int32_t unregisterFor(int32_t callbackId, CallbackFunction fn) {
    return callbackUnregister(static_cast<int32_t>(Device), IdCount, callbackId, fn, nullptr);
}

} // namespace

extern "C" {

int32_t qorAudioRegister(int32_t id, CallbackFunction fn, void *userData) {
    return registerFor<kDeviceAudio, kAudioCallbackIdCount>(id, fn, userData);
}
int32_t qorAudioUnregister(int32_t id, CallbackFunction fn) {
    return unregisterFor<kDeviceAudio, kAudioCallbackIdCount>(id, fn);
}
int32_t qorDebugRegister(int32_t id, CallbackFunction fn, void *userData) {
    return registerFor<kDeviceDebug, kDebugCallbackIdCount>(id, fn, userData);
}
int32_t qorDebugUnregister(int32_t id, CallbackFunction fn) {
    return unregisterFor<kDeviceDebug, kDebugCallbackIdCount>(id, fn);
}
int32_t qorGLRegister(int32_t id, CallbackFunction fn, void *userData) {
    return registerFor<kDeviceGL, kGLCallbackIdCount>(id, fn, userData);
}
int32_t qorGLUnregister(int32_t id, CallbackFunction fn) {
    return unregisterFor<kDeviceGL, kGLCallbackIdCount>(id, fn);
}
int32_t qorKeyboardRegister(int32_t id, CallbackFunction fn, void *userData) {
    return registerFor<kDeviceKeyboard, kKeyboardCallbackIdCount>(id, fn, userData);
}
int32_t qorKeyboardUnregister(int32_t id, CallbackFunction fn) {
    return unregisterFor<kDeviceKeyboard, kKeyboardCallbackIdCount>(id, fn);
}
// qorPointerRegister(4, fn, data) becomes callbackRegister(6, 5, 4, fn, data, false).
int32_t qorPointerRegister(int32_t id, CallbackFunction fn, void *userData) {
    return registerFor<kDevicePointer, kPointerCallbackIdCount>(id, fn, userData);
}
int32_t qorPointerUnregister(int32_t id, CallbackFunction fn) {
    return unregisterFor<kDevicePointer, kPointerCallbackIdCount>(id, fn);
}
int32_t qorSurfaceRegister(int32_t id, CallbackFunction fn, void *userData) {
    return registerFor<kDeviceSurface, kSurfaceCallbackIdCount>(id, fn, userData);
}
int32_t qorSurfaceUnregister(int32_t id, CallbackFunction fn) {
    return unregisterFor<kDeviceSurface, kSurfaceCallbackIdCount>(id, fn);
}
int32_t qorVideoRegister(int32_t id, CallbackFunction fn, void *userData) {
    return registerFor<kDeviceVideo, kVideoCallbackIdCount>(id, fn, userData);
}
// An id of -1 goes through as it is: the call becomes callbackUnregister(8, 3, -1, fn, nullptr).
int32_t qorVideoUnregister(int32_t id, CallbackFunction fn) {
    return unregisterFor<kDeviceVideo, kVideoCallbackIdCount>(id, fn);
}

} // extern "C"
