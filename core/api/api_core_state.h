// The device core's state record (module state block 4): the running-modules mask, the application's state and
// exit codes, the pause handshake's flags and semaphores, and the other values the device core keeps. Every room
// reads it; the device core (core/device/) starts and stops it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/types.h"

enum ApplicationState : int32_t {
    kAppStatePaused = 3,
    kAppStateQuitting = 4,
    kAppStateRunning = 5,
};

// Fields read or written by other threads without the API lock (front-end suspend and resume, waking,
// entries that test the running mask) are atomic; the rest belong to the loader thread or run under the
// API lock.
struct DeviceCoreState {
    int64_t lastTimerDispatchMs;
    uint8_t exitCode;
    uint8_t previousExitCode;
    void *applicationEntry;
    std::atomic<int64_t> lastYieldMs;
    DWORD threadStateSlot;  // the fibre-local slot holding each thread's ThreadApiState
    HANDLE pauseSemaphoreA; // the application's pause acknowledgement
    HANDLE pauseSemaphoreB; // the resume acknowledgement
    // Suspends, resumes and pausing threads using the two semaphores right now: the core's stop closes them
    // only once none is left (see devicePauseSemaphoresClose).
    std::atomic<int32_t> pauseSemaphoreUsers;
    std::atomic<uint8_t> suspendRequestActive;
    std::atomic<uint8_t> pauseRequested;
    std::atomic<int32_t> threadsInPauseHandling;
    std::atomic<uint32_t> runningModules;
    std::atomic<uint8_t> wasPaused;
    std::atomic<uint8_t> quitRequested;
    std::atomic<int32_t> applicationState;
    std::atomic<uint8_t> applicationMainRunning;
    uint8_t appVersionMajor;
    uint8_t appVersionMinor;
    int32_t appArchitecture;
    int32_t acceptKeyLeft;
    int32_t acceptKeyRight;
    int32_t keepDisplayAwakeSeconds;
};

// The process-wide device-core state (block 4). Valid storage always; zeroed while the block is not live.
DeviceCoreState &deviceCoreState();

namespace core_state_detail {
// The published slot; read by every thread on every platform call, so the read is inline.
extern std::atomic<DWORD> gThreadStateSlot;
} // namespace core_state_detail

// The thread-state slot while the device core is up; FLS_OUT_OF_INDEXES while it is down.
inline DWORD deviceCoreThreadStateSlot() { return core_state_detail::gThreadStateSlot.load(std::memory_order_acquire); }
// The device core's start publishes the slot, its stop takes it back (FLS_OUT_OF_INDEXES).
void deviceCoreSetThreadStateSlot(DWORD slot);

// Claims block 4 (nothing when it is live already).
void deviceCoreClaimState();
// Resets every field (the device core's stop), field by field for the threads that read its atomics.
void deviceCoreResetState();
