// What a device module does beyond its bit: one record per module, defined in the module's own room and named by
// its row in core/api/api_module_list.h. Every member is optional; a null member is a step the module does not
// take.
#pragma once

#include <cstdint>

struct DeviceModuleOps {
    int32_t (*start)(); // 0 on success
    void (*stop)();
    void (*suspend)();          // the application is suspended: the last pausing thread, before it parks
    void (*resume)();           // resumed, unless a quit was asked for during the pause
    void (*resetAfterResume)(); // resumed, quitting or not
    void (*yieldPoll)();        // each yield's device poll
    bool (*suspendsWithApp)();  // whether the module's callbacks hear of the pause (suspend and resume)
    void (*applySettings)();    // after the configuration has been read (the start-up's settings step)
    void (*beforeMain)();       // before the application's main runs
    void (*beforeBinary)();     // before each application binary is run
    void (*afterMain)();        // after the application's main has ended
};
