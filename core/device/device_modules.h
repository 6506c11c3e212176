// The device-module framework: every device module has a bit in the running-modules mask, a Disable...
// switch setting, a start and a stop operation, and a rule for a failed start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/api/api_modules.h"

constexpr size_t kDeviceModuleCount = 23;

using DeviceModuleStart = int32_t (*)(); // 0 for success
using DeviceModuleStop = void (*)();

struct DeviceModule {
    uint32_t bit;
    const char *switchSetting; // "Disable" + the module's name, section [QOR]
    DeviceModuleStart start;
    DeviceModuleStop stop;
    bool failureAborts;
};

// Starts the modules of the mask that are not running, in table order; 0 on success, 1 when the core
// start or an aborting module failed (modules started before stay running).
int32_t deviceModulesStart(int32_t mask);
// Stops the running modules of the mask in the stop order; with the core bit also stops the device core.
int32_t deviceModulesStop(int32_t mask);

// The module table in start order (kDeviceModuleCount rows).
const DeviceModule *deviceModuleTable();
// The stop order, as module bits.
const uint32_t *deviceModuleStopOrder();

// Seams.
// Replaces the whole table (tests inject rows that record calls and fail on demand); null restores the
// built-in table. Rows keep their meaning: bit, switch, start, stop, failureAborts. Only while no module runs.
void deviceModulesInjectTable(const DeviceModule *rows, size_t count);
// Reads a Disable... switch as a boolean with its default (default: the configuration's reader, which yields the
// default until the configuration is read); tests put their own here.
using DeviceSwitchReader = bool (*)(const char *key, bool defaultValue);
void deviceModulesSetSwitchReader(DeviceSwitchReader reader);
// The millisecond clock stored as the last yield time when modules start (default: qorTimerGetMs).
using DeviceMillisecondClock = int64_t (*)();
void deviceModulesSetClock(DeviceMillisecondClock clock);
