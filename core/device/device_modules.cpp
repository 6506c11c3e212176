// The module table and its walks. The rows come from core/api/api_module_list.h; each names the record its
// module's room defines, so this file knows no module by its headers.
#include "core/device/device_modules.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "core/api/api_clock.h"
#include "core/api/api_device_numbers.h"
#include "core/api/api_module_state.h"
#include "core/config/config_settings.h"
#include "core/device/device_core.h"

// Each built module's record, declared by the name its row gives.
#define QOR_MODULE(name, device, bit, block, aborts, stop, pause, ops) ops
#define QOR_OPS(record) extern const DeviceModuleOps record;
#include "core/api/api_module_list.h"

namespace {

// Each module's switch setting: the module switch series' member for the module's name.
constexpr size_t kSwitchNameSize = 48;
#define QOR_MODULE(name, device, bit, block, aborts, stop, pause, ops)                                                 \
    constexpr auto kSwitch##name = configSeriesKeyOf<kSwitchNameSize>(qor::setting::ModuleSwitch.pattern, #name);
#define QOR_OPS(record)
#include "core/api/api_module_list.h"

constexpr DeviceModule kBuiltInModules[] = {
#define QOR_MODULE(name, device, bit, block, aborts, stop, pause, ops)                                                 \
    {bit, kSwitch##name.text, nullptr, nullptr, aborts, ops, stop, pause},
#define QOR_OPS(record) &record
#include "core/api/api_module_list.h"
};

// What a row claims besides its bit: the device number of its error slot and its state block.
struct RowClaims {
    uint32_t device;
    uint32_t block;
};
constexpr RowClaims kRowClaims[] = {
#define QOR_MODULE(name, device, bit, block, aborts, stop, pause, ops) {device, block},
#define QOR_OPS(record)
#include "core/api/api_module_list.h"
};

constexpr bool claimsAreOwn() {
    for (size_t i = 0; i < kDeviceModuleCount; ++i)
        for (size_t j = i + 1; j < kDeviceModuleCount; ++j) {
            if (kRowClaims[i].device != kNoModuleDevice && kRowClaims[i].device == kRowClaims[j].device)
                return false;
            if (kRowClaims[i].block != kModuleStateNoBlock && kRowClaims[i].block == kRowClaims[j].block)
                return false;
        }
    return true;
}
static_assert(claimsAreOwn(), "no two modules share an error slot or a state block");

static_assert(sizeof kBuiltInModules / sizeof kBuiltInModules[0] == kDeviceModuleCount);

constexpr uint32_t bitsOf(const DeviceModule *rows, size_t count) {
    uint32_t bits = 0;
    for (size_t i = 0; i < count; ++i)
        bits |= rows[i].bit;
    return bits;
}
static_assert((bitsOf(kBuiltInModules, kDeviceModuleCount) | kModuleCore) == kModuleAllBits);

constexpr bool ranksAreAnOrder() {
    for (size_t i = 0; i < kDeviceModuleCount; ++i) {
        if (kBuiltInModules[i].stopRank < 1 || kBuiltInModules[i].stopRank > kDeviceModuleCount)
            return false;
        for (size_t j = i + 1; j < kDeviceModuleCount; ++j)
            if (kBuiltInModules[i].stopRank == kBuiltInModules[j].stopRank)
                return false;
    }
    return true;
}
static_assert(ranksAreAnOrder(), "every module has its own place in the stop order");

const std::array<uint32_t, kDeviceModuleCount> kStopOrder = [] {
    std::array<uint32_t, kDeviceModuleCount> order{};
    for (const DeviceModule &row : kBuiltInModules)
        order[row.stopRank - 1] = row.bit;
    return order;
}();

// Start and stop run on the loader thread; the table pointer is swapped only by tests while nothing runs.
const DeviceModule *gRows = kBuiltInModules;
size_t gRowCount = kDeviceModuleCount;

// The Disable... switches are settings: until the configuration is read every one reads its default.
bool defaultSwitch(const char *key, bool defaultValue) {
    return configGetBoolDefault(qor::setting::ModuleSwitch.section, key, defaultValue);
}

// The application's millisecond clock: the yield compares the last yield time with it.
int64_t timerMilliseconds() { return qorTimerGetMs(); }

std::atomic<DeviceSwitchReader> gSwitchReader{defaultSwitch};
std::atomic<DeviceMillisecondClock> gClock{timerMilliseconds};

std::atomic<uint32_t> &runningMask() { return deviceCoreState().runningModules; }

int32_t startRow(const DeviceModule &row) {
    if (row.start != nullptr)
        return row.start();
    const DeviceModuleOps *ops = row.ops;
    return ops != nullptr && ops->start != nullptr ? ops->start() : 0;
}

void stopRow(const DeviceModule &row) {
    if (row.stop != nullptr) {
        row.stop();
    } else if (const DeviceModuleOps *ops = row.ops; ops != nullptr && ops->stop != nullptr) {
        ops->stop();
    }
    runningMask().fetch_and(~row.bit, std::memory_order_acq_rel);
}

// A row's place in the stop order: its own rank, else the built-in row's of the same bit; 0 for none.
uint8_t stopRankOf(const DeviceModule &row) {
    if (row.stopRank != 0)
        return row.stopRank;
    for (const DeviceModule &builtIn : kBuiltInModules)
        if (builtIn.bit == row.bit)
            return builtIn.stopRank;
    return 0;
}

// Calls `member` of each running module's record, in table order.
template <typename Member> void eachUp(Member member) {
    for (size_t i = 0; i < gRowCount; ++i) {
        const DeviceModule &row = gRows[i];
        const DeviceModuleOps *ops = row.ops;
        if (ops != nullptr && ops->*member != nullptr && deviceModuleIsUp(row.bit))
            (ops->*member)();
    }
}

// The same in pause order; rows without a place take no part.
template <typename Member> void eachUpInPauseOrder(Member member) {
    for (uint8_t rank = 1; rank <= kDeviceModuleCount; ++rank) {
        for (size_t i = 0; i < gRowCount; ++i) {
            const DeviceModule &row = gRows[i];
            if (row.pauseRank != rank)
                continue;
            const DeviceModuleOps *ops = row.ops;
            if (ops != nullptr && ops->*member != nullptr && deviceModuleIsUp(row.bit))
                (ops->*member)();
        }
    }
}

} // namespace

const DeviceModule *deviceModuleTable() { return kBuiltInModules; }

const DeviceModuleOps *deviceModuleOps(uint32_t bit) {
    for (const DeviceModule &row : kBuiltInModules)
        if (row.bit == bit)
            return row.ops;
    return nullptr;
}

const uint32_t *deviceModuleStopOrder() { return kStopOrder.data(); }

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
        if (readSwitch(row.switchSetting, qor::setting::ModuleSwitch.defaultValue))
            continue;
        const int32_t result = startRow(row);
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
    for (uint8_t rank = 1; rank <= kDeviceModuleCount; ++rank) {
        for (size_t i = 0; i < gRowCount; ++i) {
            if ((stopping & gRows[i].bit) != 0 && stopRankOf(gRows[i]) == rank) {
                stopRow(gRows[i]);
                stopping &= ~gRows[i].bit;
            }
        }
    }
    // Rows of an injected table without a place in the order stop last, in reverse table order.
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

void deviceModulesSuspend() { eachUpInPauseOrder(&DeviceModuleOps::suspend); }

void deviceModulesResume(bool quitting) {
    if (!quitting)
        eachUpInPauseOrder(&DeviceModuleOps::resume);
    eachUpInPauseOrder(&DeviceModuleOps::resetAfterResume);
}

bool deviceModulesSuspendWithApp() {
    for (size_t i = 0; i < gRowCount; ++i) {
        const DeviceModuleOps *ops = gRows[i].ops;
        if (ops != nullptr && ops->suspendsWithApp != nullptr && deviceModuleIsUp(gRows[i].bit) &&
            ops->suspendsWithApp())
            return true;
    }
    return false;
}

void deviceModulesYieldPoll() { eachUp(&DeviceModuleOps::yieldPoll); }
void deviceModulesApplySettings() { eachUp(&DeviceModuleOps::applySettings); }
void deviceModulesBeforeMain() { eachUp(&DeviceModuleOps::beforeMain); }
void deviceModulesBeforeBinary() { eachUp(&DeviceModuleOps::beforeBinary); }
void deviceModulesAfterMain() { eachUp(&DeviceModuleOps::afterMain); }
