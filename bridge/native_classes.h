// The 17 native-interface classes, through which the front end pushes events and results into the runtime. Each
// carries the marker INativeQORAPI behind its default interface. A class whose methods have arrived replaces its
// line with a class of its own built on bridge::NativeInterfaceClass.
#pragma once

#include <string_view>

#include "core/shims/shim_bridge_class.h"
#include "core/shims/shim_factories.h"
#include "qor_native/runtime_classes.h"

namespace bridge {

template <class Derived, class DefaultI>
class NativeInterfaceClass : public BridgeClass<Derived, DefaultI, INativeQORAPI> {
public:
    using DefaultInterface = DefaultI;
    using Factory = ClassFactory<Derived, true>;
};

} // namespace bridge

#define QOR_NATIVE_INTERFACE_CLASS(name)                                                                               \
    class name final : public ::bridge::NativeInterfaceClass<name, __I##name##PublicNonVirtuals> {                     \
    public:                                                                                                            \
        static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(name); }                          \
        static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(name); }                        \
    }

namespace qor_native {

QOR_NATIVE_INTERFACE_CLASS(qorCameraCaptureInterface);
QOR_NATIVE_INTERFACE_CLASS(qorClipboardNativeInterface);
QOR_NATIVE_INTERFACE_CLASS(qorDebugNativeInterface);
QOR_NATIVE_INTERFACE_CLASS(qorEMailNative);
QOR_NATIVE_INTERFACE_CLASS(qorKnownFoldersFSNativeInterface);
QOR_NATIVE_INTERFACE_CLASS(qorOSReadStringNativeInterface);
QOR_NATIVE_INTERFACE_CLASS(qorThreadNativeInterface);

} // namespace qor_native

#include "bridge/camera_classes.h"
#include "bridge/device_classes.h"
#include "bridge/image_picker_classes.h"
#include "bridge/input_classes.h"
#include "bridge/sensor_classes.h"
#include "bridge/store_classes.h"
