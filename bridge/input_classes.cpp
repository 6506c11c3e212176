// The input devices' native interfaces: each method hands its event to the device's room.
#include "bridge/input_classes.h"

#include "core/shims/shim_abi_call.h"
#include "platform/rt/string.h"
#include "win8/input/keyboard_device.h"
#include "win8/input/pointer_device.h"
#include "win8/input/pointer_os_version.h"

namespace qor_native {

HRESULT qorKeyboardNativeInterface::KeyEvent(std::int32_t key, bool pressed) {
    return ::bridge::abiCall([key, pressed] {
        // Key code 0 is dropped without an error: KeyEvent(0, true) reaches nothing, while
        // KeyEvent(65, true) is passed on.
        if (key != 0)
            keyboardKeyEvent(key, pressed);
    });
}

HRESULT qorKeyboardNativeInterface::CharEvent(char16_t character) {
    // One UTF-16 code unit per call, so a character beyond U+FFFF needs two calls, one for each
    // surrogate.
    return ::bridge::abiCall([character] { keyboardCharEvent(static_cast<uint16_t>(character)); });
}

HRESULT qorPointerNativeInterface::PostValue(std::int32_t value) {
    return ::bridge::abiCall([value] { pointerPostValue(value); });
}

HRESULT qorPointerNativeInterface::PointerEvent(std::int32_t id, std::int32_t kind, std::int32_t x, std::int32_t y) {
    return ::bridge::abiCall([=] { pointerFrontEndEvent(id, kind, x, y); });
}

HRESULT qorPointerNativeInterface::GetOSVersion(HSTRING *version) {
    // The temporary HString owns the text until abiCall hands it to the caller, who must then free
    // it.
    return ::bridge::abiCall(version, [] { return rt::HString(pointerGetOSVersion()); });
}

} // namespace qor_native
