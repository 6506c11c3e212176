// The keyboard device. Key events from the front end and the application's update meet on the live state bytes:
// an event changes a byte with a compare-and-swap, the update takes it and clears its pressed and released bits in
// one atomic step, so no press or release that lands during an update is lost. The character ring's index and
// count move on both sides and share one small mutex, never held across a post or a front-end call.
#include "win8/input/keyboard_device.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/api/api_core_state.h"
#include "core/api/api_errors.h"
#include "core/api/api_module_ops.h"
#include "core/api/api_module_state.h"
#include "core/api/api_modules.h"
#include "core/config/config_settings.h"
#include "core/device/device_pause.h"
#include "core/device/device_properties.h"
#include "core/events/event_callbacks.h"
#include "core/shims/shim_front_end.h"

namespace {

KeyboardState gState;
// Guards gState.ring, ringRead and ringCount. Nothing is posted, no front-end object called and no API lock taken
// while it is held.
std::mutex gRingMutex;

constexpr uint8_t kDown = QOR_INPUT_STATE_DOWN;
constexpr uint8_t kPressed = QOR_INPUT_STATE_PRESSED;
constexpr uint8_t kReleased = QOR_INPUT_STATE_RELEASED;

constexpr int32_t kKeyDirectionFirst = 9; // Left, Up, Right, Down
constexpr int32_t kKeyDirectionLast = 12;
constexpr int32_t kKeyVolumeUp = 80;
constexpr int32_t kKeyVolumeDown = 81;
constexpr int32_t kKeyLSK = 73;
constexpr int32_t kAbstractASK = 209;

enum KeyboardProperty : int32_t {
    kPropKeypad = QOR_KEYBOARD_HAS_KEYPAD,
    kPropAlpha = QOR_KEYBOARD_HAS_ALPHA_KEYS,
    kPropDirection = QOR_KEYBOARD_HAS_DIRECTION_KEYS,
    kPropDirectionRotation = QOR_KEYBOARD_DIRECTION_ROTATION,
    kPropCharInput = QOR_KEYBOARD_CHAR_INPUT,
};

// The abstract keys' settings, in abstract-key order; each names the real key it maps to when it is absent.
using AbstractKeySetting = ConfigSetting<ConfigKey, true>;
constexpr const AbstractKeySetting *kAbstractKeys[] = {
    &qor::setting::KeyAbsGameA, &qor::setting::KeyAbsGameB, &qor::setting::KeyAbsGameC, &qor::setting::KeyAbsGameD,
    &qor::setting::KeyAbsUp,    &qor::setting::KeyAbsDown,  &qor::setting::KeyAbsLeft,  &qor::setting::KeyAbsRight,
    &qor::setting::KeyAbsOk,    &qor::setting::KeyAbsASK,   &qor::setting::KeyAbsBSK,
};
static_assert(sizeof kAbstractKeys / sizeof kAbstractKeys[0] == kKeyLastAbstract - kKeyFirstAbstract + 1);

// The capability overrides, in property order.
constexpr const ConfigSetting<ConfigInt, false> *kOverrideSettings[] = {
    &qor::setting::KeyHasKeypad, &qor::setting::KeyHasAlphaKeys, &qor::setting::KeyHasDirnKeys};

bool up() { return deviceModuleIsUp(kModuleKeyboard); }

void recordError(int32_t code) { errorRecord(kDeviceKeyboard, code, kSeverityNormal); }

void clearStates() {
    for (int32_t i = 0; i < kKeyCount; ++i) {
        gState.live[i].store(0, std::memory_order_relaxed);
        gState.reported[i].store(0, std::memory_order_relaxed);
    }
}

void clearRing() {
    std::lock_guard lock(gRingMutex);
    gState.ring.fill(0);
    gState.ringRead = 0;
    gState.ringCount = 0;
}

// Every field back to zero, one by one: other threads may be reading them.
void resetState() {
    gState.overridesPresent.store(0);
    gState.overrideValues.store(0);
    clearStates();
    for (KeyboardAbstractPair &p : gState.pairs) {
        p.abstractCode.store(0);
        p.realKey.store(0);
    }
    clearRing();
    gState.directionRotation.store(0);
    gState.charInputEnabled.store(0);
}

void storePair(int32_t abstractCode, int32_t realKey) {
    for (KeyboardAbstractPair &p : gState.pairs) {
        if (p.abstractCode.load() == 0 && p.realKey.load() == 0) {
            p.realKey.store(realKey);
            p.abstractCode.store(abstractCode);
            return;
        }
    }
    // All 16 pairs are taken: the mapping is dropped.
}

void post(int32_t callbackId, const void *payload, int32_t size) {
    callbackPost(kDeviceKeyboard, callbackId, payload, size, nullptr, false, nullptr, nullptr);
}

// The key the direction-key rotation makes of a key: property 3 is always 0, so every key stays as it is.
int32_t turnedKey(int32_t key) {
    if (gState.directionRotation.load(std::memory_order_relaxed) == 0 || key < kKeyDirectionFirst ||
        key > kKeyDirectionLast)
        return key;
    constexpr int32_t rotation = 0; // property 3
    return kKeyDirectionFirst + (key - kKeyDirectionFirst + rotation) % 4;
}

int32_t overrideProperty(int32_t bit) {
    if ((gState.overridesPresent.load() & (1u << bit)) == 0)
        return 1;
    return (gState.overrideValues.load() & (1u << bit)) != 0 ? 1 : 0;
}

// The first pair's real key of an abstract code, or -1 when it has no pair.
int32_t firstRealKey(int32_t abstractCode) {
    for (const KeyboardAbstractPair &p : gState.pairs)
        if (p.abstractCode.load(std::memory_order_relaxed) == abstractCode)
            return p.realKey.load(std::memory_order_relaxed);
    return -1;
}

} // namespace

const KeyboardState &keyboardState() { return gState; }

void keyboardLoadAbstractKeys() {
    for (KeyboardAbstractPair &p : gState.pairs) {
        p.abstractCode.store(0);
        p.realKey.store(0);
    }
    char text[kConfigStringSize];
    for (int32_t i = 0; i <= kKeyLastAbstract - kKeyFirstAbstract; ++i) {
        const int32_t abstractCode = kKeyFirstAbstract + i;
        const AbstractKeySetting &setting = *kAbstractKeys[i];
        storePair(abstractCode, configFind(setting, text) ? keyboardParseKeyName(text) : setting.defaultValue);
        // Further real keys: the same name followed by 2, 3, ... up to the first number that is missing.
        for (int32_t n = 2;; ++n) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%d", setting.key, static_cast<int>(n));
            if (configGetString(setting.section, name, text) != 0)
                break;
            storePair(abstractCode, keyboardParseKeyName(text));
        }
    }
}

int32_t keyboardAbstractKeyLookup(int32_t abstractCode) {
    const int32_t key = firstRealKey(abstractCode);
    return key < 0 ? 0 : key;
}

int32_t keyboardStart() {
    if (moduleStateClaimBit(kBlockKeyboard))
        resetState();
    gState.charInputEnabled.store(configRead(qor::setting::KeyCharDisable) ? 0 : 1);
    gState.directionRotation.store(configRead(qor::setting::KeyDpadRotWithSur) ? 1 : 0);
    keyboardLoadAbstractKeys();
    DeviceCoreState &core = deviceCoreState();
    if (core.acceptKeyLeft == 0 && core.acceptKeyRight == 0) {
        const bool leftAccepts = keyboardAbstractKeyLookup(kAbstractASK) == kKeyLSK;
        core.acceptKeyLeft = leftAccepts ? 1 : 0;
        core.acceptKeyRight = leftAccepts ? 0 : 1;
    }
    uint32_t present = 0, values = 0;
    for (uint32_t bit = 0; bit < 3; ++bit) {
        int32_t value = 0;
        if (configFind(*kOverrideSettings[bit], &value)) {
            present |= 1u << bit;
            if (value != 0)
                values |= 1u << bit;
        }
    }
    gState.overridesPresent.store(present);
    gState.overrideValues.store(values);
    deviceSetAbstractKeyLookup(keyboardAbstractKeyLookup);
    return 0;
}

void keyboardStop() {
    deviceSetAbstractKeyLookup(nullptr);
    resetState();
    moduleStateReleaseBit(kBlockKeyboard);
}

void keyboardKeyEvent(int32_t key, bool pressed) {
    if (!up() || key < 1 || key >= kKeyCount)
        return;
    key = turnedKey(key);
    std::atomic<uint8_t> &cell = gState.live[key];
    uint8_t s = cell.load(std::memory_order_relaxed);
    if (pressed) {
        // A key already down is not pressed again: no repeats.
        do {
            if ((s & kDown) != 0)
                return;
        } while (!cell.compare_exchange_weak(s, uint8_t(s | kDown | kPressed), std::memory_order_acq_rel));
    } else {
        do {
            if ((s & kDown) == 0)
                return;
        } while (!cell.compare_exchange_weak(s, uint8_t((s & ~kDown) | kReleased), std::memory_order_acq_rel));
        if (key == kKeyVolumeUp)
            deviceNotifyVolumeKey(true);
        else if (key == kKeyVolumeDown)
            deviceNotifyVolumeKey(false);
    }
    qorKeyboardEvent event{key, pressed ? 1 : 0};
    post(QOR_KEYBOARD_CALLBACK_KEY, &event, sizeof event);
    for (const KeyboardAbstractPair &p : gState.pairs) {
        if (p.realKey.load(std::memory_order_relaxed) != key)
            continue;
        qorKeyboardEvent abstractEvent{p.abstractCode.load(std::memory_order_relaxed), pressed ? 1 : 0};
        post(QOR_KEYBOARD_CALLBACK_KEY, &abstractEvent, sizeof abstractEvent);
    }
}

void keyboardCharEvent(uint16_t character) {
    if (character == kKeyboardCharNone || gState.charInputEnabled.load(std::memory_order_acquire) == 0)
        return;
    qorKeyboardCharEvent event{character};
    post(QOR_KEYBOARD_CALLBACK_CHAR, &event, sizeof event);
    std::lock_guard lock(gRingMutex);
    if (gState.ringCount == kKeyboardRingSize) {
        // Full: the oldest character makes room.
        gState.ringRead = uint8_t((gState.ringRead + 1) % kKeyboardRingSize);
        --gState.ringCount;
    }
    gState.ring[(gState.ringRead + gState.ringCount) % kKeyboardRingSize] = character;
    ++gState.ringCount;
}

void keyboardReset(bool release) {
    if (!up()) {
        recordError(kErrorUnavailable);
        return;
    }
    if (release) {
        for (int32_t key = 0; key <= kKeyboardLastAnyKey; ++key)
            if ((gState.reported[key].load(std::memory_order_relaxed) & kDown) != 0)
                keyboardKeyEvent(key, false);
    }
    clearStates();
    clearRing();
}

extern "C" {

int32_t qorKeyboardAnyKey() {
    if (!up()) {
        recordError(kErrorUnavailable);
        return 0;
    }
    for (int32_t key = 0; key <= kKeyboardLastAnyKey; ++key)
        if ((gState.reported[key].load(std::memory_order_relaxed) & kPressed) != 0)
            return key;
    return 0;
}

void qorKeyboardClearState() {
    if (!up()) {
        recordError(kErrorUnavailable);
        return;
    }
    clearStates();
    clearRing();
}

uint16_t qorKeyboardGetChar() {
    std::lock_guard lock(gRingMutex);
    if (gState.ringCount == 0)
        return kKeyboardCharNone;
    const uint16_t c = gState.ring[gState.ringRead];
    gState.ringRead = uint8_t((gState.ringRead + 1) % kKeyboardRingSize);
    --gState.ringCount;
    return c;
}

int32_t qorKeyboardGetDisplayName(char *buffer, int32_t key, uint8_t terminate) {
    if (buffer == nullptr) {
        recordError(kErrorBadParameter);
        return 1;
    }
    const char *name;
    if (key >= kKeyFirstAbstract && key <= kKeyLastAbstract) {
        const int32_t real = firstRealKey(key);
        if (real <= 0)
            return 1; // no pair, or its real key is none: the buffer stays as it was
        name = keyboardKeyDisplayName(real);
    } else {
        name = keyboardKeyDisplayName(key);
    }
    const size_t n = std::strlen(name);
    std::memcpy(buffer, name, n);
    if (terminate != 0)
        buffer[n] = '\0';
    return 0;
}

int32_t qorKeyboardGetInt(int32_t property) {
    if (!up()) {
        recordError(kErrorUnavailable);
        return 0;
    }
    switch (property) {
    case kPropKeypad:
        return overrideProperty(0);
    case kPropAlpha:
        return overrideProperty(1);
    case kPropDirection:
        return overrideProperty(2);
    case kPropDirectionRotation:
        return 0;
    case kPropCharInput:
        return gState.charInputEnabled.load();
    default:
        recordError(kErrorBadParameter);
        return -1;
    }
}

int32_t qorKeyboardGetState(int32_t key) {
    if (!up()) {
        recordError(kErrorUnavailable);
        return 0;
    }
    if (key < 0 || key >= kKeyCount) {
        recordError(kErrorBadParameter);
        return 0;
    }
    if (key >= kKeyFirstAbstract && key <= kKeyLastAbstract) {
        int32_t state = 0;
        for (const KeyboardAbstractPair &p : gState.pairs) {
            if (p.abstractCode.load(std::memory_order_relaxed) != key)
                continue;
            const int32_t real = p.realKey.load(std::memory_order_relaxed);
            if (real >= 0 && real < kKeyCount)
                state |= gState.reported[real].load(std::memory_order_relaxed);
        }
        return state;
    }
    return gState.reported[key].load(std::memory_order_relaxed);
}

int32_t qorKeyboardSetInt(int32_t property, int32_t value) {
    if (property != kPropCharInput || (value != 0 && value != 1)) {
        recordError(kErrorBadParameter);
        return 1;
    }
    if (gState.charInputEnabled.exchange(uint8_t(value)) == value)
        return 0;
    // The on-screen keyboard follows the change. Without a keyboard object the value is kept and nothing is
    // called; a failing object leaves the value stored and fails the entry (error 6) instead of unwinding into the
    // application.
    rt::ComPtr<IFrontEndKeyboard> keyboard = frontEndObject<IFrontEndKeyboard>();
    if (!keyboard)
        return 0;
    const HRESULT hr = value != 0 ? keyboard->ShowInputPanel() : keyboard->HideInputPanel();
    if (FAILED(hr)) {
        recordError(kErrorFailed);
        return 1;
    }
    return 0;
}

int32_t qorKeyboardUpdate() {
    if (!up())
        return 1;
    for (int32_t key = 0; key < kKeyCount; ++key) {
        // Only a state with something to clear takes the locked step; a state that changes after the plain read
        // keeps its new bits for the next update.
        uint8_t s = gState.live[key].load(std::memory_order_acquire);
        if ((s & (kPressed | kReleased)) != 0)
            s = gState.live[key].fetch_and(uint8_t(~(kPressed | kReleased)), std::memory_order_acq_rel);
        gState.reported[key].store(s, std::memory_order_relaxed);
    }
    return 0;
}

} // extern "C"

// The Keyboard module's row: after a resume every held key is let go.
extern const DeviceModuleOps kKeyboardModule{
    .start = keyboardStart, .stop = keyboardStop, .resetAfterResume = [] { keyboardReset(true); }};
