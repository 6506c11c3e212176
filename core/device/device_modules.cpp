#include "core/device/device_modules.h"

#include <atomic>

#include "core/api/api_clock.h"
#include "core/api/api_module_state.h"
#include "core/config/config_read.h"
#include "core/device/device_core.h"
#include "core/device/device_module_operations.h"

// Each module's own operations, declared by name as the module list gives them.
#define QOR_MODULE(name, bit, operations, aborts) operations
#define QOR_MODULE_OPS(start, stop)                                                                                    \
    int32_t start();                                                                                                   \
    void stop();
#define QOR_MODULE_SCAFFOLD(block)
#include "core/device/device_module_list.h"

namespace {

constexpr DeviceModule kBuiltInModules[] = {
#define QOR_MODULE(name, bit, operations, aborts) {bit, "Disable" #name, operations, aborts},
#define QOR_MODULE_OPS(start, stop) start, stop
#define QOR_MODULE_SCAFFOLD(block) moduleScaffoldStart<block>, moduleScaffoldStop<block>
#include "core/device/device_module_list.h"
};

static_assert(sizeof kBuiltInModules / sizeof kBuiltInModules[0] == kDeviceModuleCount);

constexpr uint32_t bitsOf(const DeviceModule *rows, size_t count) {
    uint32_t bits = 0;
    for (size_t i = 0; i < count; ++i)
        bits |= rows[i].bit;
    return bits;
}
static_assert((bitsOf(kBuiltInModules, kDeviceModuleCount) | kModuleCore) == kModuleAllBits);

constexpr uint32_t kStopOrder[kDeviceModuleCount] = {
    kModuleSurface, kModuleVideo,       kModuleAudio,     kModuleSound,         kModulePointer,  kModuleAccelerometer,
    kModuleGL,      kModuleVibra,       kModuleTimer,     kModuleSecureStorage, kModuleSocket,   kModuleConfig,
    kModuleError,   kModuleMemory,      kModuleCrypto,    kModuleExt,           kModuleKeyboard, kModuleDebug,
    kModuleFile,    kModuleCompression, kModuleCallbacks, kModuleThreadCore,    kModuleFibre,
};

static_assert((bitsOf(kBuiltInModules, kDeviceModuleCount) & ~kModuleCore) == [] {
    uint32_t bits = 0;
    for (uint32_t bit : kStopOrder)
        bits |= bit;
    return bits;
}());

// Start and stop run on the loader thread; the table pointer is swapped only by tests while nothing runs.
const DeviceModule *gRows = kBuiltInModules;
size_t gRowCount = kDeviceModuleCount;

// The Disable... switches are settings: until the configuration is read every one reads its default.
bool defaultSwitch(const char *key, bool defaultValue) { return configGetBoolDefault(key, defaultValue); }

// The application's millisecond clock: the yield compares the last yield time with it.
int64_t timerMilliseconds() { return qorTimerGetMs(); }

std::atomic<DeviceSwitchReader> gSwitchReader{defaultSwitch};
std::atomic<DeviceMillisecondClock> gClock{timerMilliseconds};

std::atomic<uint32_t> &runningMask() { return deviceCoreState().runningModules; }

void stopRow(const DeviceModule &row) {
    if (row.stop != nullptr)
        row.stop();
    runningMask().fetch_and(~row.bit, std::memory_order_acq_rel);
}

} // namespace

const DeviceModule *deviceModuleTable() { return kBuiltInModules; }

const uint32_t *deviceModuleStopOrder() { return kStopOrder; }

void deviceModulesInjectTable(const DeviceModule *rows, size_t count) {
    if (rows == nullptr) {
        gRows = kBuiltInModules;
        gRowCount = kDeviceModuleCount;
    } else {
        gRows = rows;
        gRowCount = count;
    }
}

void deviceModulesSetSwitchReader(DeviceSwitchReader reader) {
    gSwitchReader.store(reader != nullptr ? reader : defaultSwitch, std::memory_order_release);
}

void deviceModulesSetClock(DeviceMillisecondClock clock) {
    gClock.store(clock != nullptr ? clock : timerMilliseconds, std::memory_order_release);
}

int32_t deviceModulesStart(int32_t mask) {
    deviceCoreClaimState();
    DeviceCoreState &core = deviceCoreState();
    if (runningMask().load(std::memory_order_acquire) == 0 && deviceCoreStart() != 0) {
        // Nothing runs and the core did not come up: the block goes too, so no half-made state is left.
        moduleStateReleaseBit(kBlockDeviceCore);
        return 1;
    }
    core.lastYieldMs.store(gClock.load(std::memory_order_acquire)(), std::memory_order_relaxed);
    uint32_t wanted = static_cast<uint32_t>(mask) & ~runningMask().load(std::memory_order_acquire) & ~kModuleCore;
    if (wanted == 0)
        return 0;
    const DeviceSwitchReader readSwitch = gSwitchReader.load(std::memory_order_acquire);
    for (size_t i = 0; i < gRowCount; ++i) {
        const DeviceModule &row = gRows[i];
        if ((row.bit & wanted) == 0)
            continue;
        if (readSwitch(row.switchSetting, false))
            continue;
        const int32_t result = row.start != nullptr ? row.start() : 0;
        if (result == 0) {
            runningMask().fetch_or(row.bit, std::memory_order_acq_rel);
        } else if (row.failureAborts) {
            return 1;
        }
    }
    return 0;
}

int32_t deviceModulesStop(int32_t mask) {
    uint32_t stopping = static_cast<uint32_t>(mask) & runningMask().load(std::memory_order_acquire);
    for (uint32_t bit : kStopOrder) {
        if ((stopping & bit) == 0)
            continue;
        for (size_t i = 0; i < gRowCount; ++i) {
            if (gRows[i].bit == bit) {
                stopRow(gRows[i]);
                break;
            }
        }
        stopping &= ~bit;
    }
    // Rows of an injected table whose bits the fixed order does not know stop last, in reverse table order.
    for (size_t i = gRowCount; i-- > 0;) {
        if ((stopping & gRows[i].bit & ~kModuleCore) != 0) {
            stopRow(gRows[i]);
            stopping &= ~gRows[i].bit;
        }
    }
    if ((stopping & kModuleCore) != 0)
        deviceCoreStop();
    return 0;
}
