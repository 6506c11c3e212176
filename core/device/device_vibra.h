// The vibration device (device 17). There is no vibration hardware: the device keeps one setting and reports
// every request as unavailable.
#pragma once

#include <cstdint>

#include "qor/vibra_properties.h"

// Module state (block 11).
struct VibraModuleState {
    int32_t available;   // 1 once the module has started
    int32_t storedValue; // QOR_VIBRA_INT_STORED
};

int32_t vibraModuleStart();
void vibraModuleStop();

extern "C" {
// 601 qorVibraGetError and 602 qorVibraGetErrorString are in core/device_errors.h.
int32_t qorVibraGetInt(int32_t property);                // 603
int32_t qorVibraSetInt(int32_t property, int32_t value); // 604
int32_t qorVibraStop();                                  // 605
int32_t qorVibraVibrate();                               // 606; its arguments are never read
}
