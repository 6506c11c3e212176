// The device core's side of the front end's device object: its start, its properties and the display-awake
// requests. Every call fetches the object from qorDeviceShim's slot and releases it afterwards; a missing
// object is skipped and a failing call answers as an absent value.
#pragma once

#include <cstddef>
#include <cstdint>

enum class DeviceQuery {
    kAnswered, // the object answered with a valid value
    kInvalid,  // no object, or the object reports the property invalid
    kFailed,   // the call into the object failed
};

// The device-core start's step: 1 without a registered object or when its Start fails, else 0.
int32_t deviceFrontEndStart();
DeviceQuery deviceProviderInt(int32_t property, int32_t *out);
// The text converted to the ANSI code page, at most size bytes with the terminator.
DeviceQuery deviceProviderString(int32_t property, char *out, size_t size);
void deviceRequestDisplayAwake();
void deviceReleaseDisplayAwake();
