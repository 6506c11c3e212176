// Module state blocks: each module keeps its state in one fixed block, zeroed when first claimed and
// released (zeroed again) when the module stops. A 32-bit live mask records the claimed blocks.
#pragma once

#include <cstddef>
#include <cstdint>

enum ModuleStateBlockNumber : uint32_t {
    kBlockLoaderState = 1,
    kBlockLoaderHeap = 2,
    kBlockCallbacks = 3,
    kBlockDeviceCore = 4,
    kBlockKeyboard = 5,
    kBlockAudio = 6,
    kBlockSurface = 9,
    kBlockGL = 10,
    kBlockVibration = 11,
    kBlockSound = 12,
    kBlockFileSystem = 13,
    kBlockConfig = 14,
    kBlockDebug = 15,
    kBlockSockets = 17,
    kBlockVideo = 18,
    kBlockTimer = 20,
    kBlockCompression = 21,
    kBlockFibres = 23,
    kBlockCrypto = 24,
    kBlockExtensions = 25,
    kBlockPointer = 26,
    kBlockAccelerometer = 27,
    kBlockThreadCore = 30,
};

constexpr uint32_t kModuleStateBlockCount = 32;
// For modules that keep no numbered block (their state lives elsewhere, like the memory module's heaps).
constexpr uint32_t kModuleStateNoBlock = kModuleStateBlockCount;

// When the block's bit is clear: zero the block and set the bit; when set: nothing (the state is kept).
// A block number of 32 or more is refused (nothing happens).
void moduleStateClaim(uint32_t blockNumber, void *block, size_t size);
// Clears the bit and zeroes the block.
void moduleStateRelease(uint32_t blockNumber, void *block, size_t size);
// Forgets every block (the loader main's last step).
void moduleStateResetAll();
bool moduleStateIsLive(uint32_t blockNumber);
// The bit alone, for a block whose fields other threads read atomically and which therefore resets its fields
// itself instead of being overwritten with zero bytes: true when the bit was clear and is now set (the caller
// then resets its state).
bool moduleStateClaimBit(uint32_t blockNumber);
void moduleStateReleaseBit(uint32_t blockNumber);
uint32_t moduleStateLiveMask();

// A module's state as one typed block. The state type must be one that zero bytes describe (plain fields,
// atomics, pointers).
template <typename State> struct ModuleStateBlock {
    uint32_t number;
    State state;

    State &claim() {
        moduleStateClaim(number, &state, sizeof(State));
        return state;
    }
    void release() { moduleStateRelease(number, &state, sizeof(State)); }
    bool live() const { return moduleStateIsLive(number); }
};
