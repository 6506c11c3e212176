// The running-modules mask as every room reads it.
#include "core/api/api_modules.h"

#include "core/api/api_core_state.h"

bool deviceModuleIsUp(uint32_t mask) {
    return (deviceCoreState().runningModules.load(std::memory_order_acquire) & mask) != 0;
}

uint32_t deviceModulesRunning() { return deviceCoreState().runningModules.load(std::memory_order_acquire); }
