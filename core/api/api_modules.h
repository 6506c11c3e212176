// The device modules' bits in the running-modules mask, and the test every room makes before it uses a module.
#pragma once

#include <cstdint>

enum ModuleBit : uint32_t {
#define QOR_MODULE(name, device, bit, block, aborts, stop, pause, ops) kModule##name = (bit),
#define QOR_OPS(record)
#include "core/api/api_module_list.h"
    kModuleCore = 0x10000000, // the device core itself; no row, no switch
};

// Every module bit and the core bit.
constexpr uint32_t kModuleAllBits = kModuleCore
#define QOR_MODULE(name, device, bit, block, aborts, stop, pause, ops) | (bit)
#define QOR_OPS(record)
#include "core/api/api_module_list.h"
    ;
// True when any bit of the mask is running. Any thread, no lock.
bool deviceModuleIsUp(uint32_t mask);
uint32_t deviceModulesRunning();
