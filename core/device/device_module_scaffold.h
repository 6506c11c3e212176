// The record of a module that is not built yet: its start claims the module's empty state block and succeeds, its
// stop releases the block.
#pragma once

#include <cstdint>

#include "core/api/api_module_ops.h"

// The scaffold record for a state block (kModuleStateNoBlock or above: a record that claims nothing).
const DeviceModuleOps *moduleScaffoldOps(uint32_t block);
