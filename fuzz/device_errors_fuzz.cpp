// Arbitrary device numbers and codes through the error slots: every number is either a device slot, a
// registered extension's slot or nothing, and GetError gives back exactly the last code recorded there.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/api/api_errors.h"
#include "core/api/api_thread_state.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "fuzz/support/fuzz_modules.h"

namespace {

constexpr uint32_t kHashes[] = {26u, 0x811C9DC5u, 0xFFFFFFFFu};
ExtensionErrorSlot gSlots[3];

ExtensionErrorSlot *lookup(uint32_t hash) {
    for (int i = 0; i < 3; ++i)
        if (kHashes[i] == hash)
            return &gSlots[i];
    return nullptr;
}

int32_t frontEndStarts() { return 0; }

void setUpOnce() {
    static bool done = false;
    if (done)
        return;
    done = true;
    static const DeviceModule kNoRows[1] = {};
    deviceModulesInjectTable(kNoRows, 0);
    deviceCoreSetFrontEndStart(frontEndStarts);
    fuzzStartModules(kNoRows, 0, 0);
    errorSetExtensionSlotLookup(lookup);
}

bool known(uint32_t device) { return device < kDeviceSlotCount || lookup(device) != nullptr; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    setUpOnce();
    // A fresh record per input: slots start at zero and nothing outlives the run.
    ThreadApiState *state = deviceThreadAttach();
    if (state == nullptr)
        std::abort();
    state->errorRecordingDepth = 1;
    for (size_t at = 0; at + 8 <= size; at += 8) {
        uint32_t device;
        int32_t code;
        std::memcpy(&device, data + at, 4);
        std::memcpy(&code, data + at + 4, 4);
        if ((device & 0xC0000000u) == 0)
            device %= 40; // keep most numbers near the device range
        errorRecord(device, code, static_cast<int32_t>(device & 3));
        const int32_t expected = known(device) ? code : 0;
        const char *text = nullptr;
        if (errorGet(device, &text) != expected || text == nullptr || *text != '\0')
            std::abort();
        if (errorGetAndClear(device) != expected)
            std::abort();
        if (errorGetAndClear(device) != 0)
            std::abort();
    }
    deviceThreadDetach();
    return 0;
}
