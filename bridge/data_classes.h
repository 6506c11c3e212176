// The data and utility classes. Their own fields and methods arrive with the runtime code that uses them; the
// shapes here (factories, interfaces) are what the front end activates today. Classes the runtime itself creates
// or fills live in the room that uses them: the runnable in core/shims, MailData in ext/email, the Store receipts in
// ext/store. The recorder's state classes are in bridge/device_state_classes.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "bridge/device_state_classes.h"
#include "core/shims/shim_abi_call.h"
#include "core/shims/shim_bridge_class.h"
#include "core/shims/shim_factories.h"
#include "core/shims/shim_runnable.h"
#include "ext/email/mail_data.h"
#include "ext/store/store_receipts.h"
#include "platform/rt/closable.h"
#include "qor_native/runtime_classes.h"

#define QOR_NATIVE_CLASS_NAMES(name)                                                                                   \
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(name); }                              \
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(name); }

namespace qor_native {

// Offers only its statics; there are no instances.
struct qorAPIDataTypeWrapper {
    QOR_NATIVE_CLASS_NAMES(qorAPIDataTypeWrapper)
    using Factory = bridge::ClassFactory<qorAPIDataTypeWrapper, false, __IqorAPIDataTypeWrapperStatics>;
};

} // namespace qor_native
