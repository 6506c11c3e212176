// The start and stop operations of every device module, for the module table.
#pragma once

#include "core/config/config_store.h"
#include "core/debug/debug_device.h"
#include "core/device/device_module_scaffold.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_timers.h"
#include "core/memory/memory_heaps.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"
#include "fs/vfs_drives.h"
