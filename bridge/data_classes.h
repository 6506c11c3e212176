// The data and utility classes. Their own fields and methods arrive with the runtime code that uses them; the
// shapes here (factories, interfaces, the receipts' close) are what the front end activates today. Classes the
// runtime itself creates live in the room that creates them: the runnable in core/shims, MailData in ext/email. The
// recorder's state classes are in bridge/device_state_classes.h.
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

// The receipts can be closed; their wrappers refuse a closed receipt with RO_E_CLOSED.
template <class Derived, class DefaultI> class ClosableData : public bridge::BridgeClass<Derived, DefaultI, IClosable> {
public:
    using DefaultInterface = DefaultI;
    using Factory = bridge::ClassFactory<Derived, true>;
    HRESULT Close() override {
        closed_.close();
        return S_OK;
    }
    const rt::ClosedFlag &closedFlag() const { return closed_; }

private:
    rt::ClosedFlag closed_;
};

class CApplicationReceiptDataRT final
    : public ClosableData<CApplicationReceiptDataRT, __ICApplicationReceiptDataRTPublicNonVirtuals> {
public:
    QOR_NATIVE_CLASS_NAMES(CApplicationReceiptDataRT)
};

class CProductReceiptDataRT final
    : public ClosableData<CProductReceiptDataRT, __ICProductReceiptDataRTPublicNonVirtuals> {
public:
    QOR_NATIVE_CLASS_NAMES(CProductReceiptDataRT)
};

} // namespace qor_native
