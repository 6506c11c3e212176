// The native-interface classes, through which the front end pushes events and results into the runtime. Each
// carries the marker INativeQORAPI behind its default interface. The pattern rows of the class list, which have no
// methods, are declared here; a class with methods is an own row, with a class of its own built on
// bridge::NativeInterfaceClass in a header of its own.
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

#define QOR_NATIVE(name, body, iid) QOR_NATIVE_##body(name)
#define QOR_NATIVE_pattern(name) QOR_NATIVE_INTERFACE_CLASS(name);
#define QOR_NATIVE_own(name)
#include "bridge/class_list.h"
#undef QOR_NATIVE_pattern
#undef QOR_NATIVE_own

} // namespace qor_native

#include "bridge/camera_classes.h"
#include "bridge/device_classes.h"
#include "bridge/image_picker_classes.h"
#include "bridge/input_classes.h"
#include "bridge/sensor_classes.h"
#include "bridge/store_classes.h"
