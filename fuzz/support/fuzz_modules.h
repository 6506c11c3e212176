// Starting the runtime's modules in a fuzz target's set-up. The modules start one at a time in table order, as
// deviceModulesStart would start them, so a start that fails names what did not come up (the device core or the
// module, the start's result and the system error) before the target ends, instead of a bare abort.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/api/api_modules.h"
#include "core/device/device_modules.h"

// Says on stderr, under the target's program name, what failed to start, and ends the target.
[[noreturn]] inline void fuzzSetUpFailed(const char *what, int32_t result, int error) {
    std::fprintf(stderr, "%s: set-up failed: %s did not start (result %d", program_invocation_short_name, what,
                 static_cast<int>(result));
    if (error != 0)
        std::fprintf(stderr, ", system error %d: %s", error, std::strerror(error));
    std::fprintf(stderr, ")\n");
    std::abort();
}

// Starts the device core and then every row of the table whose bit is in the mask; a row that does not come up
// ends the target with its module's name ("DisableSocket" names the module Socket).
inline void fuzzStartModules(const DeviceModule *rows, size_t count, uint32_t mask) {
    errno = 0;
    int32_t result = deviceModulesStart(0);
    if (result != 0 || !deviceModuleIsUp(kModuleCore))
        fuzzSetUpFailed("the device core (front-end device, thread-state slot, pause semaphores)", result, errno);
    for (size_t i = 0; i < count; ++i) {
        if ((rows[i].bit & mask) == 0 || deviceModuleIsUp(rows[i].bit))
            continue;
        errno = 0;
        result = deviceModulesStart(static_cast<int32_t>(rows[i].bit));
        if (result != 0 || !deviceModuleIsUp(rows[i].bit)) {
            const char *name = rows[i].switchSetting;
            if (std::strncmp(name, "Disable", 7) == 0)
                name += 7;
            char what[96];
            std::snprintf(what, sizeof what, "module %s", name);
            fuzzSetUpFailed(what, result, errno);
        }
    }
}
