#include "core/api/api_thread_state.h"

#include <new>

#include "core/api/api_core_state.h"
#include "platform/win32/fibre_local.h"
#include "platform/win32/semaphore.h"

namespace {
constexpr LONG kWakeSemaphoreLimit = 0x7FFFFFFF;
}

ThreadApiState *deviceThreadState() {
    const DWORD slot = deviceCoreThreadStateSlot();
    if (slot == FLS_OUT_OF_INDEXES)
        return nullptr;
    return static_cast<ThreadApiState *>(FlsGetValue(slot));
}

ThreadApiState *deviceThreadAttach() {
    const DWORD slot = deviceCoreThreadStateSlot();
    if (slot == FLS_OUT_OF_INDEXES)
        return nullptr;
    if (auto *existing = static_cast<ThreadApiState *>(FlsGetValue(slot)))
        return existing;
    auto *state = new (std::nothrow) ThreadApiState{};
    if (state == nullptr)
        return nullptr;
    state->wakeSemaphore = CreateSemaphoreExW(nullptr, 0, kWakeSemaphoreLimit, nullptr, 0, 0);
    if (state->wakeSemaphore == nullptr || !FlsSetValue(slot, state)) {
        if (state->wakeSemaphore != nullptr)
            CloseHandle(state->wakeSemaphore);
        delete state;
        return nullptr;
    }
    return state;
}

void deviceThreadDetach() {
    const DWORD slot = deviceCoreThreadStateSlot();
    if (slot == FLS_OUT_OF_INDEXES)
        return;
    auto *state = static_cast<ThreadApiState *>(FlsGetValue(slot));
    if (state == nullptr)
        return;
    FlsSetValue(slot, nullptr);
    if (state->wakeSemaphore != nullptr)
        CloseHandle(state->wakeSemaphore);
    delete state;
}
