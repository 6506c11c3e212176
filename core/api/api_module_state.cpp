/*
 * Tracks which numbered state blocks are in use, one bit each in an atomic mask, while the memory
 * stays with the caller. A claim zeroes the block only when it finds the bit clear, so a repeated
 * claim keeps the state. A release clears the bit first and then wipes the bytes.
 */
#include "core/api/api_module_state.h"

#include <atomic>
#include <cstring>

namespace {
// Claims and releases run on the loader thread; the mask is atomic because any thread may ask for a block.
std::atomic<uint32_t> gLiveMask{0};

uint32_t bitOf(uint32_t blockNumber) { return uint32_t{1} << blockNumber; }
} // namespace

bool moduleStateClaimBit(uint32_t blockNumber) {
    if (blockNumber >= kModuleStateBlockCount)
        return false;
    // The old mask comes from the same atomic step, so only one of two racing claims sees the bit
    // clear: block 5 on mask 0x8 leaves 0x28 and returns true, a second claim returns false.
    const uint32_t previous = gLiveMask.fetch_or(bitOf(blockNumber), std::memory_order_acq_rel);
    return (previous & bitOf(blockNumber)) == 0;
}

void moduleStateReleaseBit(uint32_t blockNumber) {
    if (blockNumber >= kModuleStateBlockCount)
        return;
    gLiveMask.fetch_and(~bitOf(blockNumber), std::memory_order_acq_rel);
}

void moduleStateClaim(uint32_t blockNumber, void *block, size_t size) {
    if (blockNumber >= kModuleStateBlockCount)
        return;
    if (moduleStateClaimBit(blockNumber) && block != nullptr)
        std::memset(block, 0, size);
}

void moduleStateRelease(uint32_t blockNumber, void *block, size_t size) {
    if (blockNumber >= kModuleStateBlockCount)
        return;
    moduleStateReleaseBit(blockNumber);
    if (block != nullptr)
        std::memset(block, 0, size);
}

void moduleStateResetAll() { gLiveMask.store(0, std::memory_order_release); }

bool moduleStateIsLive(uint32_t blockNumber) {
    // Tested before the shift, because shifting a 32-bit value by 32 or more is undefined.
    return blockNumber < kModuleStateBlockCount &&
           (gLiveMask.load(std::memory_order_acquire) & bitOf(blockNumber)) != 0;
}

uint32_t moduleStateLiveMask() { return gLiveMask.load(std::memory_order_acquire); }
