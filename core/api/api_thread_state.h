// The per-thread record of every runtime thread (the loader thread and every thread started through the
// thread module). Each thread reaches its own record through the device core's thread-state slot.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/api/api_core_state.h"
#include "core/api/api_errors.h"
#include "core/api/api_thread_local.h"
#include "platform/win32/types.h"

// Fields the owning thread alone touches are plain; the flags that other threads read or set (waking,
// pausing, stopping the world) are atomic.
struct ThreadApiState {
    void *currentFunction;        // the platform entry being executed, null outside a platform call
    int32_t errorRecordingDepth;  // errors are recorded only while above zero
    uint8_t internalSectionDepth; // above zero while the thread runs runtime-internal work
    DeviceErrorSlot errors[kDeviceSlotCount];
    std::atomic<uint8_t> woken;                // set when woken or its yield interrupted
    std::atomic<uint8_t> yieldUntilEventDepth; // above zero while waiting in qorDeviceYieldUntilEvent
    uint8_t mediaCallbackMark;                 // set by audio and video entries around their work
    std::atomic<uint8_t> inPauseHandling;
    std::atomic<uint8_t> parkedForPause;
    std::atomic<uint8_t> inYield;
    HANDLE wakeSemaphore; // count 0 at creation
};

namespace thread_state_detail {
// The thread-state slot stays the source of truth; these hold the value this thread last stored in or read
// from it, with the slot it belongs to. Slots are never handed out twice, so a copy made under an earlier
// device core (an older slot) never answers for the current one, and "no slot" is cached as "no record".
QOR_TLS_FAST extern thread_local constinit DWORD tCachedSlot;
QOR_TLS_FAST extern thread_local constinit ThreadApiState *tCachedState;
// Reads the slot's value and caches it.
ThreadApiState *lookUp(DWORD slot);
} // namespace thread_state_detail

// The calling thread's record; null for threads that have none (front-end, sound callback, pool threads)
// and while the device core is down. Every platform call asks, so the cached answer is inline.
inline ThreadApiState *deviceThreadState() {
    const DWORD slot = deviceCoreThreadStateSlot();
    if (slot == thread_state_detail::tCachedSlot)
        return thread_state_detail::tCachedState;
    return thread_state_detail::lookUp(slot);
}

// Allocates and zeroes the calling thread's record, stores it in the thread-state slot and creates its wake
// semaphore. Returns the existing record when the thread has one already; null while the device core is
// down or when the allocation fails.
ThreadApiState *deviceThreadAttach();
// Closes the calling thread's wake semaphore, frees its record and clears its slot value.
void deviceThreadDetach();
