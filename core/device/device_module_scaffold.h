// Module operations that the framework itself provides, and the stand-in operations of modules that do not
// exist yet.
#pragma once

#include <cstdint>

#include "core/api/api_module_state.h"

// The Error module: its start only claims the device-core state block; nothing to stop.
int32_t errorModuleStart();
void errorModuleStop();

// SecureStorage has nothing to start or stop beyond its bit.
int32_t secureStorageModuleStart();
void secureStorageModuleStop();

// A module that does not exist yet starts with an empty state block and stops by releasing it.
template <uint32_t Block> int32_t moduleScaffoldStart() {
    moduleStateClaim(Block, nullptr, 0);
    return 0;
}

template <uint32_t Block> void moduleScaffoldStop() { moduleStateRelease(Block, nullptr, 0); }
