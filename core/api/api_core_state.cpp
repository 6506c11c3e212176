// The device core's state record and the published thread-state slot.
#include "core/api/api_core_state.h"

#include "platform/win32/fibre_local.h"

namespace {

DeviceCoreState gCoreState;

// The slot also lives in the state block, but a zeroed block would read as slot 0, which may be someone
// else's; this copy says "none" while the core is down. Read by every thread on every platform call.
std::atomic<DWORD> gThreadStateSlot{FLS_OUT_OF_INDEXES};

} // namespace

DeviceCoreState &deviceCoreState() { return gCoreState; }

DWORD deviceCoreThreadStateSlot() { return gThreadStateSlot.load(std::memory_order_acquire); }

void deviceCoreSetThreadStateSlot(DWORD slot) { gThreadStateSlot.store(slot, std::memory_order_release); }
