#include "core/device/device_module_scaffold.h"

#include "core/device/device_core.h"

int32_t errorModuleStart() {
    deviceCoreClaimState();
    return 0;
}

void errorModuleStop() {}

int32_t secureStorageModuleStart() { return 0; }

void secureStorageModuleStop() {}
