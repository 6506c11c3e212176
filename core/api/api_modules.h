// The device modules' bits in the running-modules mask, and the test every room makes before it uses a module.
#pragma once

#include <cstdint>

enum ModuleBit : uint32_t {
    kModuleVideo = 0x1,
    kModuleSound = 0x2,
    kModuleAudio = 0x4,
    kModuleThreadCore = 0x8,
    kModulePointer = 0x10,
    kModuleKeyboard = 0x20,
    kModuleSurface = 0x40,
    kModuleVibra = 0x80,
    kModuleTimer = 0x100,
    kModuleSecureStorage = 0x200,
    kModuleDebug = 0x2000,
    kModuleFile = 0x4000,
    kModuleConfig = 0x10000,
    kModuleMemory = 0x20000,
    kModuleSocket = 0x40000,
    kModuleGL = 0x80000,
    kModuleError = 0x100000,
    kModuleCompression = 0x200000,
    kModuleCallbacks = 0x1000000,
    kModuleFibre = 0x2000000,
    kModuleCrypto = 0x4000000,
    kModuleExt = 0x8000000,
    kModuleCore = 0x10000000, // the device core itself; no switch
    kModuleAccelerometer = 0x20000000,
};

// Every module bit and the core bit.
constexpr uint32_t kModuleAllBits = 0x3F3F63FFu;
// True when any bit of the mask is running. Any thread, no lock.
bool deviceModuleIsUp(uint32_t mask);
uint32_t deviceModulesRunning();
