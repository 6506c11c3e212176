// The module rows a device's test table starts with: the callbacks, fibres, thread core, configuration and
// timers, as the loader starts them, optionally the extensions, then the rows the test adds.
#pragma once

#include <initializer_list>
#include <vector>

#include "core/config/config_store.h"
#include "core/device/device_modules.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_timers.h"
#include "core/ext/ext_registry.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"

namespace testsupport {

enum class WithExtensions { No, Yes };

inline std::vector<DeviceModule> coreModuleRows(WithExtensions ext, std::initializer_list<DeviceModule> extra) {
    std::vector<DeviceModule> rows = {
        {kModuleCallbacks, "DisableCallbacks", callbackModuleStart, callbackModuleStop, true},
        {kModuleFibre, "DisableFibre", fibreModuleStart, fibreModuleStop, true},
        {kModuleThreadCore, "DisableThreadCore", threadCoreStart, threadCoreStop, true},
        {kModuleConfig, "DisableConfig", configModuleStart, configModuleStop, true},
        {kModuleTimer, "DisableTimer", timerModuleStart, timerModuleStop, true},
    };
    if (ext == WithExtensions::Yes)
        rows.push_back({kModuleExt, "DisableExt", extRegisterBuiltIns, extTerminateAll, true});
    rows.insert(rows.end(), extra);
    return rows;
}

} // namespace testsupport
