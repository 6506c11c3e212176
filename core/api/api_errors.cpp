/*
 * Stores and reads back error codes along two paths chosen by the device number. Numbers below
 * kDeviceSlotCount use an array in the calling thread's record, while higher ones are name hashes
 * resolved through a lookup that the extension registry installs. Recording is gated by a
 * per-thread depth, which the suspend, resume and internal-section functions move up and down. The
 * exported GetError entries all read and clear through errorGetAndClear.
 */
#include "core/api/api_errors.h"

#include "core/api/api_core_state.h"
#include "core/api/api_module_ops.h"

#include "core/api/api_thread_state.h"

namespace {

// Set once by the extension registry; read by any thread that records an extension error.
std::atomic<ExtensionErrorSlotLookup> gExtensionSlotLookup{nullptr};

// Until a lookup is installed this returns null, just as for an unknown hash, so callers handle
// both cases with one test.
ExtensionErrorSlot *extensionSlot(uint32_t nameHash) {
    ExtensionErrorSlotLookup lookup = gExtensionSlotLookup.load(std::memory_order_acquire);
    return lookup != nullptr ? lookup(nameHash) : nullptr;
}

const char kEmpty[] = "";

// The code fills the low half and the severity the high half: code 4 with severity 2 gives
// 0x0000000200000004. Casting to uint32_t first keeps a negative code from sign-extending over the
// severity.
uint64_t pack(int32_t code, int32_t severity) {
    return static_cast<uint64_t>(static_cast<uint32_t>(code)) |
           (static_cast<uint64_t>(static_cast<uint32_t>(severity)) << 32);
}

} // namespace

// Relaxed order is enough because the one word is the whole message; no other data is published
// with it.
void ExtensionErrorSlot::store(int32_t code, int32_t severity) {
    packed_.store(pack(code, severity), std::memory_order_relaxed);
}

DeviceErrorSlot ExtensionErrorSlot::load() const {
    const uint64_t value = packed_.load(std::memory_order_relaxed);
    return {static_cast<int32_t>(static_cast<uint32_t>(value)), static_cast<int32_t>(value >> 32)};
}

int32_t ExtensionErrorSlot::takeCode() {
    uint64_t value = packed_.load(std::memory_order_relaxed);
    // A failed exchange reloads value, so an error stored meanwhile is taken rather than lost. On
    // success value still holds the old word: 0x0000000200000004 leaves 0x0000000200000000 behind
    // and returns 4.
    while (!packed_.compare_exchange_weak(value, value & 0xFFFFFFFF00000000ull, std::memory_order_relaxed)) {
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

void errorSetExtensionSlotLookup(ExtensionErrorSlotLookup lookup) {
    gExtensionSlotLookup.store(lookup, std::memory_order_release);
}

int32_t errorRecord(uint32_t device, int32_t code, int32_t severity) {
    ThreadApiState *state = deviceThreadState();
    // This test comes before the device is looked at, so a thread without a record, or with
    // recording suspended, stores no extension errors either.
    if (state == nullptr || state->errorRecordingDepth <= 0)
        return 0;
    if (device < kDeviceSlotCount) {
        state->errors[device] = {code, severity};
    } else if (ExtensionErrorSlot *slot = extensionSlot(device)) {
        slot->store(code, severity);
    }
    return 0;
}

int32_t errorGetAndClear(uint32_t device) {
    // Extension slots are shared, so this path needs no thread record, and the code one thread
    // takes is gone for the others.
    if (device >= kDeviceSlotCount) {
        ExtensionErrorSlot *slot = extensionSlot(device);
        return slot != nullptr ? slot->takeCode() : 0;
    }
    ThreadApiState *state = deviceThreadState();
    if (state == nullptr)
        return 0;
    const int32_t code = state->errors[device].code;
    state->errors[device].code = 0;
    return code;
}

DeviceErrorSlot errorPeek(uint32_t device) {
    if (device >= kDeviceSlotCount) {
        ExtensionErrorSlot *slot = extensionSlot(device);
        return slot != nullptr ? slot->load() : DeviceErrorSlot{0, 0};
    }
    ThreadApiState *state = deviceThreadState();
    return state != nullptr ? state->errors[device] : DeviceErrorSlot{0, 0};
}

int32_t errorGet(uint32_t device, const char **text) {
    if (text != nullptr)
        *text = kEmpty;
    return errorPeek(device).code;
}

const char *errorGetString() { return kEmpty; }

// The depth is a counter, not a switch: from 1, two suspends give -1, and one resume gives 0,
// which still records nothing.
void errorRecordingResume() {
    if (ThreadApiState *state = deviceThreadState())
        ++state->errorRecordingDepth;
}

void errorRecordingSuspend() {
    if (ThreadApiState *state = deviceThreadState())
        --state->errorRecordingDepth;
}

// Lowers the recording depth and counts the section; at depth 1, errors inside are dropped. Each
// enter needs its leave on the same thread, or the depth stays shifted.
void errorInternalSectionEnter() {
    if (ThreadApiState *state = deviceThreadState()) {
        --state->errorRecordingDepth;
        ++state->internalSectionDepth;
    }
}

void errorInternalSectionLeave() {
    if (ThreadApiState *state = deviceThreadState()) {
        ++state->errorRecordingDepth;
        --state->internalSectionDepth;
    }
}

// Pastes the prefix into both names: qorFile yields qorFileGetError and qorFileGetErrorString.
#define QOR_DEVICE_ERROR_ENTRIES(prefix, device)                                                                       \
    int32_t prefix##GetError() { return errorGetAndClear(device); }                                                    \
    const char *prefix##GetErrorString() { return errorGetString(); }

extern "C" {
QOR_DEVICE_ERROR_ENTRIES(qorAccelerometer, kDeviceAccelerometer)
QOR_DEVICE_ERROR_ENTRIES(qorAudio, kDeviceAudio)
QOR_DEVICE_ERROR_ENTRIES(qorCompression, kDeviceCompression)
QOR_DEVICE_ERROR_ENTRIES(qorConfig, kDeviceConfig)
QOR_DEVICE_ERROR_ENTRIES(qorCrypto, kDeviceCrypto)
QOR_DEVICE_ERROR_ENTRIES(qorDebug, kDeviceDebug)
QOR_DEVICE_ERROR_ENTRIES(qorDevice, kDeviceCore)
QOR_DEVICE_ERROR_ENTRIES(qorExt, kDeviceExtLookup)
QOR_DEVICE_ERROR_ENTRIES(qorFile, kDeviceFile)
QOR_DEVICE_ERROR_ENTRIES(qorGL, kDeviceGL)
QOR_DEVICE_ERROR_ENTRIES(qorKeyboard, kDeviceKeyboard)
QOR_DEVICE_ERROR_ENTRIES(qorMemory, kDeviceMemory)
QOR_DEVICE_ERROR_ENTRIES(qorPointer, kDevicePointer)
QOR_DEVICE_ERROR_ENTRIES(qorSecureStorage, kDeviceSecureStorage)
QOR_DEVICE_ERROR_ENTRIES(qorSocket, kDeviceSocket)
QOR_DEVICE_ERROR_ENTRIES(qorSound, kDeviceSound)
QOR_DEVICE_ERROR_ENTRIES(qorSurface, kDeviceSurface)
QOR_DEVICE_ERROR_ENTRIES(qorTimer, kDeviceTimer)
QOR_DEVICE_ERROR_ENTRIES(qorVibra, kDeviceVibration)
QOR_DEVICE_ERROR_ENTRIES(qorVideo, kDeviceVideo)

int32_t qorExtGetDeviceError(uint32_t device) { return errorGetAndClear(device); }
const char *qorExtGetDeviceErrorString(uint32_t) { return errorGetString(); }
}

// The Error module's row: its start claims the device core's state block; nothing to stop.
namespace {
int32_t errorModuleStart() {
    deviceCoreClaimState();
    return 0;
}
} // namespace
// A namespace-scope const has internal linkage by default in C++; extern makes this row visible to
// other source files.
extern const DeviceModuleOps kErrorModule{errorModuleStart, nullptr};
