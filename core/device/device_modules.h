// The device-module framework: the module table built from the rows of core/api/api_module_list.h, the start and
// stop of modules by mask, and the walks through the records of the running modules that the pause handling, the
// yield, the start-up and the loader make.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/api/api_module_ops.h"
#include "core/api/api_modules.h"

constexpr size_t kDeviceModuleCount = 0
#define QOR_MODULE(name, device, bit, block, aborts, stop, pause, ops) +1 // NOLINT(bugprone-macro-parentheses): a term
#define QOR_OPS(record)
#include "core/api/api_module_list.h"
    ;

using DeviceModuleStart = int32_t (*)(); // 0 for success
using DeviceModuleStop = void (*)();

// One row of the module table. A row's start and stop, when set, are used in place of its record's (tests build
// rows from plain functions); a stop rank of 0 takes the built-in row's rank for the same bit, or stops after the
// ranked rows. A row takes part in the pause walks only with a pause rank of its own.
struct DeviceModule {
    uint32_t bit;
    const char *switchSetting; // the module switch setting of its name (Disable + the name, section [QOR])
    DeviceModuleStart start;
    DeviceModuleStop stop;
    bool failureAborts;
    const DeviceModuleOps *ops = nullptr;
    uint8_t stopRank = 0;
    uint8_t pauseRank = 0;
};

// Starts the modules of the mask that are not running, in table order; 0 on success, 1 when the core
// start or an aborting module failed (modules started before stay running).
int32_t deviceModulesStart(int32_t mask);
// Stops the running modules of the mask in the stop order; with the core bit also stops the device core.
int32_t deviceModulesStop(int32_t mask);

// The walks over the records of the modules that are up.
// The pause: suspend in pause order; the resume: resume (unless quitting), then reset after resume, each in pause
// order.
void deviceModulesSuspend();
void deviceModulesResume(bool quitting);
// Whether any module that is up wants its callbacks told of the pause.
bool deviceModulesSuspendWithApp();
// In table order: each yield's device poll; the settings step of the start-up; before the main; before each
// binary; after the main.
void deviceModulesYieldPoll();
void deviceModulesApplySettings();
void deviceModulesBeforeMain();
void deviceModulesBeforeBinary();
void deviceModulesAfterMain();

// The record of the built-in row with the bit, or null.
const DeviceModuleOps *deviceModuleOps(uint32_t bit);
// The module table in start order (kDeviceModuleCount rows).
const DeviceModule *deviceModuleTable();
// The stop order, as module bits.
const uint32_t *deviceModuleStopOrder();

// Seams.
// Replaces the whole table (tests inject rows that record calls and fail on demand); null restores the
// built-in table. Only while no module runs.
void deviceModulesInjectTable(const DeviceModule *rows, size_t count);
// Reads a Disable... switch as a boolean with its default (default: the configuration's reader, which yields the
// default until the configuration is read); tests put their own here.
using DeviceSwitchReader = bool (*)(const char *key, bool defaultValue);
void deviceModulesSetSwitchReader(DeviceSwitchReader reader);
// The millisecond clock stored as the last yield time when modules start (default: qorTimerGetMs).
using DeviceMillisecondClock = int64_t (*)();
void deviceModulesSetClock(DeviceMillisecondClock clock);
