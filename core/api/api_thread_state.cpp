// The per-thread record: kept in the device core's thread-state slot, with a copy of the pointer in a
// thread-local word that answers the lookup every platform call makes.
#include "core/api/api_thread_state.h"

#include <new>

#include "core/api/api_core_state.h"
#include "core/api/api_thread_local.h"
#include "platform/win32/fibre_local.h"
#include "platform/win32/semaphore.h"

using thread_state_detail::lookUp;

namespace {
constexpr LONG kWakeSemaphoreLimit = 0x7FFFFFFF;

// The slot number and the record change as a pair: the inline lookup trusts the cached record only
// while its slot equals the current one, so every change of the slot's value here must be followed
// by this call.
void cache(DWORD slot, ThreadApiState *state) {
    thread_state_detail::tCachedSlot = slot;
    thread_state_detail::tCachedState = state;
}

} // namespace

QOR_TLS_FAST thread_local constinit DWORD thread_state_detail::tCachedSlot = FLS_OUT_OF_INDEXES;
QOR_TLS_FAST thread_local constinit ThreadApiState *thread_state_detail::tCachedState = nullptr;

ThreadApiState *thread_state_detail::lookUp(DWORD slot) {
    // The cache is left alone here; a copy made under an older slot cannot match until that slot
    // is current.
    if (slot == FLS_OUT_OF_INDEXES)
        return nullptr;
    auto *state = static_cast<ThreadApiState *>(FlsGetValue(slot));
    cache(slot, state);
    return state;
}

ThreadApiState *deviceThreadAttach() {
    const DWORD slot = deviceCoreThreadStateSlot();
    if (slot == FLS_OUT_OF_INDEXES)
        return nullptr;
    if (ThreadApiState *existing = lookUp(slot))
        return existing;
    auto *state = new (std::nothrow) ThreadApiState{};
    if (state == nullptr)
        return nullptr;
    state->wakeSemaphore = CreateSemaphoreExW(nullptr, 0, kWakeSemaphoreLimit, nullptr, 0, 0);
    // A failed semaphore skips the slot write, and either failure frees what was made. The lookup
    // above cached null for this slot, so the thread still counts as having no record.
    if (state->wakeSemaphore == nullptr || !FlsSetValue(slot, state)) {
        if (state->wakeSemaphore != nullptr)
            CloseHandle(state->wakeSemaphore);
        delete state;
        return nullptr;
    }
    cache(slot, state);
    return state;
}

void deviceThreadDetach() {
    const DWORD slot = deviceCoreThreadStateSlot();
    if (slot == FLS_OUT_OF_INDEXES)
        return;
    ThreadApiState *state = lookUp(slot);
    if (state == nullptr)
        return;
    // Both ways to the record are cleared before it is freed, so a later lookup on this thread
    // cannot return freed memory.
    FlsSetValue(slot, nullptr);
    cache(slot, nullptr);
    if (state->wakeSemaphore != nullptr)
        CloseHandle(state->wakeSemaphore);
    delete state;
}
