// The device facts that configuration conditions and built-in values test, behind a small provider so the
// parser does not depend on the device and surface modules.
#pragma once

#include <cstdint>

class ConfigDeviceFacts {
public:
    virtual ~ConfigDeviceFacts() = default;

    // Operating-system name (device string property 0) into out, at most size - 1 characters and a NUL.
    virtual void osName(char *out, int32_t size) const = 0;
    // Device class (device string property 1), as osName.
    virtual void deviceClass(char *out, int32_t size) const = 0;
    // Device identifier (device integer property 2).
    virtual int32_t identifier() const = 0;
    // Text of the device identifier (device string property 2), as osName.
    virtual void identifierText(char *out, int32_t size) const = 0;
    // Operating-system version (device integer property 13): major in the upper 16 bits, minor in the lower.
    virtual int32_t osVersion() const = 0;
    // The surface's device width and height (surface properties 4 and 5).
    virtual void surfaceDeviceSize(int32_t *width, int32_t *height) const = 0;
};

// Installs the provider the configuration reads device facts from; null restores the built-in one, which
// knows no device (empty texts, zero numbers and a 0 x 0 surface). The provider must outlive its use.
void configSetDeviceFacts(const ConfigDeviceFacts *facts);

// The provider in use (never null).
const ConfigDeviceFacts &configDeviceFacts();
