// The GL proc table's storage, its names and its filling, all generated from the one list of functions.
#include "win8/gl/gl_proc_table.h"

#include <cstring>

GLProcTable gGLProcTable{};

const char *const kGLProcNames[kGLProcSlotCount] = {
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments) #name,
#include "platform/gles/gles_functions.h"
};

const uint32_t kGLProcApis[kGLProcSlotCount] = {
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments) apis,
#include "platform/gles/gles_functions.h"
};

namespace {

// The list is in slot order with no gap: each row's slot is its position.
constexpr int32_t kListSlots[] = {
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments) slot,
#include "platform/gles/gles_functions.h"
};
static_assert(sizeof kListSlots / sizeof kListSlots[0] == kGLProcSlotCount);
constexpr bool slotsInOrder() {
    for (int32_t i = 0; i < kGLProcSlotCount; ++i)
        if (kListSlots[i] != i)
            return false;
    return true;
}
static_assert(slotsInOrder());

// Each slot read and written through its own typed member.
struct SlotAccess {
    void (*set)(void *address);
    void *(*get)();
};
const SlotAccess kSlotAccess[kGLProcSlotCount] = {
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments)                                         \
    {[](void *address) { gGLProcTable.name = reinterpret_cast<decltype(gGLProcTable.name)>(address); },                \
     []() { return reinterpret_cast<void *>(gGLProcTable.name); }},
#include "platform/gles/gles_functions.h"
};

} // namespace

void glesFillProcTable(GLProcLookup lookup) {
    for (int32_t slot = 0; slot < kGLProcSlotCount; ++slot)
        kSlotAccess[slot].set(lookup != nullptr ? lookup(kGLProcNames[slot]) : nullptr);
}

void glesClearProcTable() {
    for (int32_t slot = 0; slot < kGLProcSlotCount; ++slot)
        kSlotAccess[slot].set(nullptr);
}

void *glesProcSlot(int32_t slot) {
    if (slot < 0 || slot >= kGLProcSlotCount)
        return nullptr;
    return kSlotAccess[slot].get();
}
