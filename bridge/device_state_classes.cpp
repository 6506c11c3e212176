// The recorder's state classes, and the hand-over of their operations to the recorder at library load.
#include "bridge/device_state_classes.h"

#include "win8/recording/record_state_events.h"

namespace qor_native {

namespace {

// The holder goes out with its creating reference, which the caller then owns. The state pointer
// aims inside the holder, so it is good only while that reference is held.
__IDeviceStateChangedEventPublicNonVirtuals *createHolder(std::atomic<int32_t> **state) {
    auto *holder = new DeviceStateChangedEvent();
    *state = &holder->stateWord();
    return holder;
}

void raiseState(__IDeviceStateChangedEventPublicNonVirtuals *holder, int32_t state, HRESULT result) {
    DeviceStateChangedEvent::raise(holder, state, result);
}

// Its address also serves as the mark of installation that deviceStateEventsInstalled compares
// against.
const RecordStateEvents kStateEvents{createHolder, raiseState};

// Hands the operations in when the library loads; at unload takes them back and lets the delegates go.
struct Installer {
    Installer() { recordSetStateEvents(&kStateEvents); }
    ~Installer() {
        // The table is withdrawn before the delegates are cleared, so a recorder that looks it up
        // from then on gets null.
        recordSetStateEvents(nullptr);
        DeviceStateChangedEvent::stateChanged().clear();
    }
};
const Installer gInstaller;

} // namespace

HRESULT DeviceStateChangedEvent::get_State(int32_t *state) {
    return bridge::abiCall(state, [this] { return state_.load(); });
}

rt::EventSource<DeviceStateChangedHandler> &DeviceStateChangedEvent::stateChanged() {
    // Only the reference is static, so exit runs no destructor on the source, and the Installer's
    // destructor can still clear it.
    static auto &source = *new rt::EventSource<DeviceStateChangedHandler>();
    return source;
}

size_t DeviceStateChangedEvent::raise(__IDeviceStateChangedEventPublicNonVirtuals *holder, int32_t state,
                                      HRESULT result) {
    // The arguments go once every delegate has seen them.
    auto args = rt::ComPtr<__IDeviceStateChangedEventArgsPublicNonVirtuals>::attach(
        new DeviceStateChangedEventArgs(state, result));
    // The local reference to the arguments ends on return, so a delegate that keeps them needs its
    // own.
    return stateChanged().invoke(holder, args.get());
}

HRESULT DeviceStateChangedEventFactory::ActivateInstance(IInspectable **instance) {
    return bridge::abiCall(instance, [] {
        IInspectable *object =
            static_cast<__IDeviceStateChangedEventPublicNonVirtuals *>(new DeviceStateChangedEvent());
        // attach takes over the reference the new object was born with; adding another would leak
        // the instance.
        return rt::ComPtr<IInspectable>::attach(object);
    });
}

HRESULT DeviceStateChangedEventFactory::add_StateChanged(DeviceStateChangedHandler *handler,
                                                         EventRegistrationToken *token) {
    // Checked here because this form of abiCall is given no out pointer to check.
    if (handler == nullptr || token == nullptr)
        return E_POINTER;
    // A failed add becomes an exception inside the lambda, which abiCall turns back into the
    // returned HRESULT.
    return bridge::abiCall([=] { rt::throwIfFailed(DeviceStateChangedEvent::stateChanged().add(handler, token)); });
}

HRESULT DeviceStateChangedEventFactory::remove_StateChanged(EventRegistrationToken token) {
    return bridge::abiCall([=] { DeviceStateChangedEvent::stateChanged().remove(token); });
}

bool deviceStateEventsInstalled() { return recordStateEvents() == &kStateEvents; }

} // namespace qor_native
