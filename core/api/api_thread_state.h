// The per-thread record of every runtime thread (the loader thread and every thread started through the
// thread module). Each thread reaches its own record through the device core's thread-state slot.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/api/api_errors.h"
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

// The calling thread's record; null for threads that have none (front-end, sound callback, pool threads)
// and while the device core is down.
ThreadApiState *deviceThreadState();

// Allocates and zeroes the calling thread's record, stores it in the thread-state slot and creates its wake
// semaphore. Returns the existing record when the thread has one already; null while the device core is
// down or when the allocation fails.
ThreadApiState *deviceThreadAttach();
// Closes the calling thread's wake semaphore, frees its record and clears its slot value.
void deviceThreadDetach();
