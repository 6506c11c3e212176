/*
 * Supplies module start and stop hooks; the API lock's stop detaches the thread before destroying
 * the lock, the reverse of the start's order.
 */
#include "core/module_scaffold.h"

#include "core/api_lock.h"
#include "core/device_core.h"
#include "core/thread_api_state.h"

int32_t apiLockModuleStart() {
    if (!apiLockCreate())
        apiLockAcquire();
    deviceThreadAttach();
    return 0;
}

void apiLockModuleStop() {
    deviceThreadDetach();
    apiLockDestroy();
}

int32_t errorModuleStart() {
    deviceCoreClaimState();
    return 0;
}

void errorModuleStop() {}

int32_t secureStorageModuleStart() { return 0; }

void secureStorageModuleStop() {}
