// The start and stop operations of every device module, for the module table.
#pragma once

#include "core/callbacks.h"
#include "core/config_store.h"
#include "core/debug_device.h"
#include "core/fibre_module.h"
#include "core/memory_heaps.h"
#include "core/module_scaffold.h"
#include "core/thread_core_module.h"
#include "core/timers.h"
#include "fs/vfs_drives.h"
