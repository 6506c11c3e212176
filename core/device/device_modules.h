// The device-module framework: every device module has a bit in the running-modules mask, a Disable...
// switch setting, a start and a stop operation, and a rule for a failed start.
#pragma once

#include <cstddef>
#include <cstdint>

enum ModuleBit : uint32_t {
    kModuleVideo = 0x1,
    kModuleSound = 0x2,
    kModuleAudio = 0x4,
    kModuleThreadCore = 0x8,
    kModulePointer = 0x10,
    kModuleKeyboard = 0x20,
    kModuleSurface = 0x40,
    kModuleVibra = 0x80,
    kModuleTimer = 0x100,
    kModuleSecureStorage = 0x200,
    kModuleDebug = 0x2000,
    kModuleFile = 0x4000,
    kModuleConfig = 0x10000,
    kModuleMemory = 0x20000,
    kModuleSocket = 0x40000,
    kModuleGL = 0x80000,
    kModuleError = 0x100000,
    kModuleCompression = 0x200000,
    kModuleCallbacks = 0x1000000,
    kModuleFibre = 0x2000000,
    kModuleCrypto = 0x4000000,
    kModuleExt = 0x8000000,
    kModuleCore = 0x10000000, // the device core itself; no switch
    kModuleAccelerometer = 0x20000000,
};

// Every module bit and the core bit.
constexpr uint32_t kModuleAllBits = 0x3F3F63FFu;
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
// True when any bit of the mask is running. Any thread, no lock.
bool deviceModuleIsUp(uint32_t mask);
uint32_t deviceModulesRunning();

// The module table in start order (kDeviceModuleCount rows).
const DeviceModule *deviceModuleTable();
// The stop order, as module bits.
const uint32_t *deviceModuleStopOrder();

// Seams.
// Replaces the whole table (tests inject rows that record calls and fail on demand); null restores the
// built-in table. Rows keep their meaning: bit, switch, start, stop, failureAborts. Only while no module runs.
void deviceModulesInjectTable(const DeviceModule *rows, size_t count);
// Reads a Disable... switch as a boolean with its default. Until the configuration store installs its
// reader every read yields the default.
using DeviceSwitchReader = bool (*)(const char *key, bool defaultValue);
void deviceModulesSetSwitchReader(DeviceSwitchReader reader);
// The millisecond clock stored as the last yield time when modules start (default: qorTimerGetMs).
using DeviceMillisecondClock = int64_t (*)();
void deviceModulesSetClock(DeviceMillisecondClock clock);
