// The recorder's state classes: the holder and its State, the arguments without a default constructor, and the one
// static StateChanged event with its tokens, raised to every delegate with the holder as sender.
#include "bridge/device_state_classes.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/mf/com_object.h"
#include "support/native_runtime.h"
#include "win8/recording/record_state_events.h"

namespace {

using qor_native::DeviceStateChangedEvent;

// A delegate that notes what it is called with and gives the same answer each time. The answer is
// what the tests vary, since it decides whether the event keeps the delegate: E_FAIL stays
// registered, RPC_E_DISCONNECTED does not.
class Handler final : public mf::ComObject<DeviceStateChangedHandler> {
public:
    explicit Handler(HRESULT answer = S_OK) : answer_(answer) {}
    HRESULT Invoke(__IDeviceStateChangedEventPublicNonVirtuals *sender,
                   __IDeviceStateChangedEventArgsPublicNonVirtuals *args) override {
        int32_t state = -1;
        // The state is read from the sender and not from the arguments, so seen shows what the
        // holder reports at the moment of the call.
        sender->get_State(&state);
        seen.push_back(state);
        // Kept without a reference and only for comparing identity; it must not be used once the
        // holder has been released.
        senders.push_back(sender);
        // The arguments offer only the inspectable base.
        rt::ComPtr<IInspectable> inspectable;
        argsInspectable.push_back(SUCCEEDED(args->QueryInterface(inspectable.put())));
        return answer_;
    }
    std::vector<int32_t> seen;
    std::vector<__IDeviceStateChangedEventPublicNonVirtuals *> senders;
    std::vector<bool> argsInspectable;

private:
    HRESULT answer_;
};

// Creates the factory directly instead of going through the library's exports, then asks it for
// the statics interface. Delegates added here are the ones recordStateEvents()->raise calls.
rt::ComPtr<__IDeviceStateChangedEventStatics> statics() {
    rt::ComPtr<IActivationFactory> factory;
    EXPECT_EQ(bridge::createFactory<qor_native::DeviceStateChangedEvent::Factory>(factory.put()), S_OK);
    rt::ComPtr<__IDeviceStateChangedEventStatics> s;
    EXPECT_EQ(factory.as(&s), S_OK);
    return s;
}

TEST(DeviceStateClasses, TheLibraryHandsTheRecorderItsOperations) {
    EXPECT_TRUE(qor_native::deviceStateEventsInstalled());
    const RecordStateEvents *events = recordStateEvents();
    ASSERT_NE(events, nullptr);
    std::atomic<int32_t> *word = nullptr;
    // createHolder gives back the holder and, through word, the address of the state it reports.
    // Storing into that word changes what get_State answers, with no setter on the interface.
    auto holder = rt::ComPtr<__IDeviceStateChangedEventPublicNonVirtuals>::attach(events->createHolder(&word));
    ASSERT_TRUE(holder);
    ASSERT_NE(word, nullptr);
    int32_t state = -1;
    EXPECT_EQ(holder->get_State(&state), S_OK);
    EXPECT_EQ(state, 0);
    word->store(8);
    EXPECT_EQ(holder->get_State(&state), S_OK);
    EXPECT_EQ(state, 8);
    EXPECT_EQ(holder->get_State(nullptr), E_POINTER);
}

// Registers three delegates that differ only in their answer, so the lists they collect show how
// each answer affects later raises.
TEST(DeviceStateClasses, StateChangedReachesEveryDelegateUntilRemoved) {
    auto s = statics();
    auto first = rt::ComPtr<Handler>::attach(new Handler());
    auto failing = rt::ComPtr<Handler>::attach(new Handler(E_FAIL));
    auto gone = rt::ComPtr<Handler>::attach(new Handler(RPC_E_DISCONNECTED));
    EventRegistrationToken t1{}, t2{}, t3{};
    ASSERT_EQ(s->add_StateChanged(first.get(), &t1), S_OK);
    ASSERT_EQ(s->add_StateChanged(failing.get(), &t2), S_OK);
    ASSERT_EQ(s->add_StateChanged(gone.get(), &t3), S_OK);
    EXPECT_NE(t1.value, t2.value);
    EXPECT_NE(t2.value, t3.value);
    // t1 is passed again on purpose: it must still name the first delegate after this refusal, or
    // the removal further down would not stop that delegate's calls.
    EXPECT_EQ(s->add_StateChanged(nullptr, &t1), E_POINTER);

    std::atomic<int32_t> *word = nullptr;
    auto holder =
        rt::ComPtr<__IDeviceStateChangedEventPublicNonVirtuals>::attach(recordStateEvents()->createHolder(&word));
    // The word is set before raise because the handlers read the state back from the holder.
    // Passing 6 to raise alone would not change what they see.
    word->store(6);
    recordStateEvents()->raise(holder.get(), 6, S_OK);
    word->store(1);
    // A raise that carries a failure code is delivered like any other.
    recordStateEvents()->raise(holder.get(), 1, E_ACCESSDENIED);
    // A failing delegate is called again; one whose receiver is gone is dropped after its first call.
    EXPECT_EQ(first->seen, (std::vector<int32_t>{6, 1}));
    EXPECT_EQ(failing->seen, (std::vector<int32_t>{6, 1}));
    EXPECT_EQ(gone->seen, (std::vector<int32_t>{6}));
    EXPECT_EQ(first->senders, (std::vector<__IDeviceStateChangedEventPublicNonVirtuals *>{holder.get(), holder.get()}));
    EXPECT_EQ(first->argsInspectable, (std::vector<bool>{true, true}));

    ASSERT_EQ(s->remove_StateChanged(t1), S_OK);
    ASSERT_EQ(s->remove_StateChanged(t1), S_OK); // a second removal changes nothing
    // The word still holds 1 here, so only the number of calls is checked and not the state seen.
    recordStateEvents()->raise(holder.get(), 12, S_OK);
    EXPECT_EQ(first->seen.size(), 2u);
    EXPECT_EQ(failing->seen.size(), 3u);
    ASSERT_EQ(s->remove_StateChanged(t2), S_OK);
    // The list is empty although t3 was never removed: the delegate that answered
    // RPC_E_DISCONNECTED had already been taken out by the first raise.
    EXPECT_EQ(DeviceStateChangedEvent::stateChanged().size(), 0u);
}

// The holder can be activated by name and starts at state 0. The arguments class also has a
// factory, but its ActivateInstance answers E_NOTIMPL. The handler is removed at the end because
// the event is static and would otherwise keep it beyond this test.
TEST(DeviceStateClasses, ThroughTheExportsTheHolderActivatesAndTheArgumentsDoNot) {
    const auto &runtime = testsupport::nativeRuntime();
    auto holder = runtime.activate<__IDeviceStateChangedEventPublicNonVirtuals>(u"qor_native.DeviceStateChangedEvent");
    int32_t state = -1;
    ASSERT_EQ(holder->get_State(&state), S_OK);
    EXPECT_EQ(state, 0);
    auto args = runtime.factory(u"qor_native.DeviceStateChangedEventArgs");
    rt::ComPtr<IInspectable> none;
    EXPECT_EQ(args->ActivateInstance(none.put()), E_NOTIMPL);
    auto s = runtime.statics<__IDeviceStateChangedEventStatics>(u"qor_native.DeviceStateChangedEvent");
    auto handler = rt::ComPtr<Handler>::attach(new Handler());
    EventRegistrationToken token{};
    ASSERT_EQ(s->add_StateChanged(handler.get(), &token), S_OK);
    ASSERT_EQ(s->remove_StateChanged(token), S_OK);
}

} // namespace
