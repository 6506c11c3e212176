#include "core/shims/shim_slot.h"

#include <cstdlib>
#include <vector>

namespace bridge {

namespace {

// Slots are created once and never destroyed: the loader thread is never joined and may still look a slot up
// while the process exits.
std::mutex &registryMutex() {
    static auto *m = new std::mutex;
    return *m;
}

std::vector<ShimSlotBase *> &registry() {
    static auto *slots = new std::vector<ShimSlotBase *>;
    return *slots;
}

void releaseAllSlots() {
    std::vector<ShimSlotBase *> slots;
    {
        std::lock_guard lock(registryMutex());
        slots = registry();
    }
    for (ShimSlotBase *slot : slots)
        slot->releaseAtExit();
}

} // namespace

ShimSlotBase::ShimSlotBase() {
    std::lock_guard lock(registryMutex());
    if (registry().empty())
        std::atexit(releaseAllSlots);
    registry().push_back(this);
}

} // namespace bridge
