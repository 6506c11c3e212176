/*
 * Keeps the pool of fibre records and its main and current pointers. Start claims a record for the
 * main fibre and makes it current; stop frees owned buffers and resets the whole state.
 */
#include "core/threads/thread_fibres.h"

#include "core/api/api_module_ops.h"

#include <cstdlib>

#include "core/api/api_module_state.h"
#include "core/threads/thread_seams.h"

namespace {
FibreState gFibres;

// Searches from a rotating start that moves on by one per claim; a full pool gives -1.
int32_t claimFibre() {
    for (int32_t i = 0; i < kFibrePoolSize; ++i) {
        int32_t slot = (gFibres.start + i) % kFibrePoolSize;
        if (gFibres.used[slot] == 0) {
            gFibres.used[slot] = 1;
            gFibres.start = (gFibres.start + 1) % kFibrePoolSize;
            return slot;
        }
    }
    return -1;
}
} // namespace

const FibreState &fibreState() { return gFibres; }

int32_t fibreModuleStart() {
    moduleStateClaimBit(kBlockFibres);
    // A repeated start keeps the existing main record instead of claiming a second slot.
    if (gFibres.main != nullptr)
        return 0;
    int32_t slot = claimFibre();
    if (slot < 0)
        return 1;
    FibreRecord &main = gFibres.records[slot];
    main.buffer = nullptr;
    main.value = -1;
    gFibres.current = &main;
    gFibres.main = &main;
    return 0;
}

void fibreModuleStop() {
    for (int32_t i = 0; i < kFibrePoolSize; ++i) {
        FibreRecord &r = gFibres.records[i];
        if (&r != gFibres.current && &r != gFibres.main && r.ownsBuffer != 0)
            std::free(r.buffer);
    }
    // Comes after the frees because it overwrites the buffer pointers.
    gFibres = FibreState{};
    moduleStateReleaseBit(kBlockFibres);
}

// The Fibre module's row.
extern const DeviceModuleOps kFibreModule{fibreModuleStart, fibreModuleStop};
