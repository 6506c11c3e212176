// The data and utility classes. Their own fields and methods arrive with the runtime code that uses them; the
// shapes here (factories, interfaces, the receipts' close) are what the front end activates today.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "bridge/abi_call.h"
#include "bridge/bridge_class.h"
#include "bridge/factories.h"
#include "platform/rt/closable.h"
#include "qor_native/runtime_classes.h"

#define QOR_NATIVE_CLASS_NAMES(name)                                                                                   \
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(name); }                              \
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(name); }

namespace qor_native {

// Created only by the runtime.
class DeviceStateChangedEventArgs final
    : public bridge::BridgeClass<DeviceStateChangedEventArgs, __IDeviceStateChangedEventArgsPublicNonVirtuals> {
public:
    QOR_NATIVE_CLASS_NAMES(DeviceStateChangedEventArgs)
    using DefaultInterface = __IDeviceStateChangedEventArgsPublicNonVirtuals;
    using Factory = bridge::ClassFactory<DeviceStateChangedEventArgs, false>;
};

class DeviceStateChangedEvent final
    : public bridge::BridgeClass<DeviceStateChangedEvent, __IDeviceStateChangedEventPublicNonVirtuals> {
public:
    QOR_NATIVE_CLASS_NAMES(DeviceStateChangedEvent)
    using DefaultInterface = __IDeviceStateChangedEventPublicNonVirtuals;
    using Factory = bridge::ClassFactory<DeviceStateChangedEvent, true, __IDeviceStateChangedEventStatics>;
};

// Offers only its statics; there are no instances.
struct qorAPIDataTypeWrapper {
    QOR_NATIVE_CLASS_NAMES(qorAPIDataTypeWrapper)
    using Factory = bridge::ClassFactory<qorAPIDataTypeWrapper, false, __IqorAPIDataTypeWrapperStatics>;
};

class MailData final : public bridge::BridgeClass<MailData, __IMailDataPublicNonVirtuals> {
public:
    QOR_NATIVE_CLASS_NAMES(MailData)
    using DefaultInterface = __IMailDataPublicNonVirtuals;
    using Factory = bridge::ClassFactory<MailData, true>;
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

// A native function with its arguments, run on the front end's UI thread. Arguments and the function address are
// pointer-sized; the function returns a 32-bit result.
class qorUIThreadRunnable final
    : public bridge::BridgeClass<qorUIThreadRunnable, __IqorUIThreadRunnablePublicNonVirtuals> {
public:
    QOR_NATIVE_CLASS_NAMES(qorUIThreadRunnable)
    using DefaultInterface = __IqorUIThreadRunnablePublicNonVirtuals;
    class Factory;

    static constexpr int kMaxArguments = 12;
    using NoArgumentFunction = std::int32_t (*)();
    using ArgumentFunction = std::int32_t (*)(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                                              std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                                              std::intptr_t, std::intptr_t);

    explicit qorUIThreadRunnable(std::intptr_t function) : function_(function) {}

    HRESULT Run() override;
    HRESULT AddArgument(std::intptr_t value) override;
    HRESULT Result(std::int32_t *value) override;

private:
    const std::intptr_t function_;
    // Written by the creating thread before the runnable is handed over.
    std::intptr_t arguments_[kMaxArguments] = {};
    int count_ = 0;
    // Read by the creating thread while an asynchronous run may be storing it on the UI thread.
    std::atomic<std::int32_t> result_{0};
};

class qorUIThreadRunnable::Factory final
    : public bridge::BridgeClass<qorUIThreadRunnable::Factory, __IqorUIThreadRunnableFactory, IActivationFactory> {
public:
    static std::u16string_view runtimeClassName() { return qorUIThreadRunnable::factoryClassName(); }
    HRESULT CreateInstance(std::intptr_t function, __IqorUIThreadRunnablePublicNonVirtuals **result) override;
    HRESULT ActivateInstance(IInspectable **instance) override;
};

} // namespace qor_native
