// The input devices' native interfaces: qorKeyboardNativeInterface, through which the front end delivers key codes
// and characters, and qorPointerNativeInterface, through which it delivers raw pointer and touch events and a value
// and asks for the operating-system version. Both run on the calling front-end thread and never take the API lock.
#pragma once

#include "bridge/native_classes.h"

namespace qor_native {

class qorKeyboardNativeInterface final
    : public ::bridge::NativeInterfaceClass<qorKeyboardNativeInterface,
                                            __IqorKeyboardNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(qorKeyboardNativeInterface); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(qorKeyboardNativeInterface); }

    HRESULT KeyEvent(std::int32_t key, bool pressed) override;
    HRESULT CharEvent(char16_t character) override;
};

class qorPointerNativeInterface final
    : public ::bridge::NativeInterfaceClass<qorPointerNativeInterface, __IqorPointerNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(qorPointerNativeInterface); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(qorPointerNativeInterface); }

    HRESULT PostValue(std::int32_t value) override;
    // A failing renderer call fails the call with its result.
    HRESULT PointerEvent(std::int32_t id, std::int32_t kind, std::int32_t x, std::int32_t y) override;
    HRESULT GetOSVersion(HSTRING *version) override;
};

} // namespace qor_native
