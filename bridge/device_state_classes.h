// The sound recorder's state classes: DeviceStateChangedEvent, the holder of a recorder's state and the sender of
// the static StateChanged event, and DeviceStateChangedEventArgs, the arguments of each raise. The recorder
// (win8/recording) makes holders and raises the event through the operations this file hands it when the library
// loads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/shims/shim_abi_call.h"
#include "core/shims/shim_bridge_class.h"
#include "core/shims/shim_factories.h"
#include "platform/rt/event_source.h"
#include "qor_native/runtime_classes.h"

namespace qor_native {

// Created only by the runtime, one for each raise.
class DeviceStateChangedEventArgs final
    : public bridge::BridgeClass<DeviceStateChangedEventArgs, __IDeviceStateChangedEventArgsPublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(DeviceStateChangedEventArgs); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(DeviceStateChangedEventArgs); }
    using DefaultInterface = __IDeviceStateChangedEventArgsPublicNonVirtuals;
    using Factory = bridge::ClassFactory<DeviceStateChangedEventArgs, false>;

    DeviceStateChangedEventArgs(int32_t state, HRESULT result) : state_(state), result_(result) {}
    int32_t state() const { return state_; }
    HRESULT result() const { return result_; }

private:
    const int32_t state_;
    const HRESULT result_;
};

class DeviceStateChangedEventFactory;

class DeviceStateChangedEvent final
    : public bridge::BridgeClass<DeviceStateChangedEvent, __IDeviceStateChangedEventPublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(DeviceStateChangedEvent); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(DeviceStateChangedEvent); }
    using DefaultInterface = __IDeviceStateChangedEventPublicNonVirtuals;
    using Factory = DeviceStateChangedEventFactory;

    HRESULT get_State(int32_t *state) override;
    // The word the recorder keeps its state in (atomic: every thread of the capture reads and writes it).
    std::atomic<int32_t> &stateWord() { return state_; }

    // The one StateChanged source, with its own lock. Made when first used, never destroyed: a recorder's thread
    // may raise while the process exits.
    static rt::EventSource<DeviceStateChangedHandler> &stateChanged();
    // Calls every delegate with the holder and new arguments; returns how many were called.
    static size_t raise(__IDeviceStateChangedEventPublicNonVirtuals *holder, int32_t state, HRESULT result);

private:
    std::atomic<int32_t> state_{0};
};

class DeviceStateChangedEventFactory final
    : public bridge::BridgeClass<DeviceStateChangedEventFactory, __IDeviceStateChangedEventStatics,
                                 IActivationFactory> {
public:
    static std::u16string_view runtimeClassName() { return DeviceStateChangedEvent::factoryClassName(); }

    HRESULT ActivateInstance(IInspectable **instance) override;
    HRESULT add_StateChanged(DeviceStateChangedHandler *handler, EventRegistrationToken *token) override;
    HRESULT remove_StateChanged(EventRegistrationToken token) override;
};

// Whether the recorder has been handed the holder's operations (the library has loaded this file).
bool deviceStateEventsInstalled();

} // namespace qor_native
