// The device core: its state block's claim (block 4) and its start and stop, which run before the first and after
// the last module.
#pragma once

#include "core/api/api_core_state.h"

// Device-core start: state running, thread-state slot, pause semaphores A and B (count 0), the front end's
// device object start, core bit. 1 on failure, with everything it made undone.
int32_t deviceCoreStart();
// Device-core stop: closes both semaphores, frees the slot, clears the core bit and releases block 4.
void deviceCoreStop();

// Seam: the front end's device-object start (0 on success, 1 when no device object is registered).
// Until the device bridge installs its function no object is registered, so the core start fails.
using DeviceFrontEndStart = int32_t (*)();
void deviceCoreSetFrontEndStart(DeviceFrontEndStart start);
