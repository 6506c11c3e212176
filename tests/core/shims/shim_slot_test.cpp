// The shim slot rules, one table over every shim class of the class list, through the library's real exports.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "frontend/camera.h"
#include "frontend/camera_capture.h"
#include "frontend/clipboard.h"
#include "frontend/debug_dialog.h"
#include "frontend/device.h"
#include "frontend/image_picker.h"
#include "frontend/known_folders.h"
#include "frontend/mail.h"
#include "frontend/store.h"
#include "frontend/text_entry.h"
#include "frontend/thread_dispatcher.h"
#include "platform/rt/com_ptr.h"
#include "qor_native/runtime_classes.h"
#include "support/fake_service.h"
#include "support/native_runtime.h"

namespace {

using rt::ComPtr;

// Used for each interface that has no specialization below. attach takes over the reference that
// new created; adding another one would keep the object alive and break the weak reference checks.
template <class I> ComPtr<I> makeService() { return ComPtr<I>::attach(new testsupport::FakeService<I>()); }
// The specializations from here on build the real front-end class instead of the fake. They must
// stand before the table of cases, because C++ requires a specialization to be declared before its
// first use.
template <> ComPtr<IFrontEndCamera> makeService<IFrontEndCamera>() {
    return ComPtr<IFrontEndCamera>::attach(new frontend::Camera());
}
template <> ComPtr<IFrontEndCameraCapture> makeService<IFrontEndCameraCapture>() {
    return ComPtr<IFrontEndCameraCapture>::attach(new frontend::CameraCapture());
}
template <> ComPtr<IFrontEndClipboard> makeService<IFrontEndClipboard>() {
    return ComPtr<IFrontEndClipboard>::attach(new frontend::Clipboard());
}
template <> ComPtr<IFrontEndMail> makeService<IFrontEndMail>() {
    return ComPtr<IFrontEndMail>::attach(new frontend::Mail());
}
template <> ComPtr<IFrontEndImagePicker> makeService<IFrontEndImagePicker>() {
    return ComPtr<IFrontEndImagePicker>::attach(new frontend::ImagePicker());
}
template <> ComPtr<IFrontEndTextEntry> makeService<IFrontEndTextEntry>() {
    return ComPtr<IFrontEndTextEntry>::attach(new frontend::TextEntry());
}
template <> ComPtr<IFrontEndStore> makeService<IFrontEndStore>() {
    return ComPtr<IFrontEndStore>::attach(new frontend::Store());
}
template <> ComPtr<IFrontEndKnownFolders> makeService<IFrontEndKnownFolders>() {
    return ComPtr<IFrontEndKnownFolders>::attach(new frontend::KnownFolders());
}
template <> ComPtr<IFrontEndDevice> makeService<IFrontEndDevice>() {
    return ComPtr<IFrontEndDevice>::attach(new frontend::Device());
}
template <> ComPtr<IFrontEndDebugDialog> makeService<IFrontEndDebugDialog>() {
    return ComPtr<IFrontEndDebugDialog>::attach(new frontend::DebugDialog(nullptr));
}
// The UIThread is made for this one dispatcher and shared with nothing else here.
template <> ComPtr<IFrontEndThreadDispatcher> makeService<IFrontEndThreadDispatcher>() {
    return ComPtr<IFrontEndThreadDispatcher>::attach(
        new frontend::ThreadDispatcher(std::make_shared<frontend::UIThread>()));
}

// Type-erased access to one shim class: its instances, its static getter and a front-end object of its kind.
struct ShimCase {
    const char *name;
    std::function<ComPtr<IInspectable>()> newShim;
    std::function<ComPtr<IInspectable>()> newService;
    // Both service and result may be null, since the tests pass null for each on purpose.
    std::function<HRESULT(IInspectable *shim, IInspectable *service, bool *result)> registerObject;
    std::function<HRESULT(IInspectable *shim, bool *result)> unregisterObject;
    std::function<HRESULT(ComPtr<IInspectable> *out)> getRegistered;
};

// Hides the three typed interfaces of one shim class behind lambdas that deal in IInspectable, so
// that a single set of tests can serve all classes. Each lambda gets back to its typed interface
// through QueryInterface.
template <class DefaultI, class StaticsI, class FrontEndI> ShimCase makeCase(const char *name) {
    // Widens the name character by character, which is enough for plain ASCII class names:
    // "qorDeviceShim" gives u"qor_native.qorDeviceShim".
    std::u16string full = u"qor_native." + std::u16string(name, name + std::char_traits<char>::length(name));
    ShimCase c;
    c.name = name;
    // The lambda holds its own copy of the name because it outlives this function. The outer
    // ComPtr takes a reference of its own before the typed temporary gives up its one.
    c.newShim = [full] { return ComPtr<IInspectable>(testsupport::nativeRuntime().activate<DefaultI>(full).get()); };
    c.newService = [] { return ComPtr<IInspectable>(makeService<FrontEndI>().get()); };
    c.registerObject = [](IInspectable *shim, IInspectable *service, bool *result) {
        ComPtr<DefaultI> s;
        EXPECT_EQ(shim->QueryInterface(s.put()), S_OK);
        ComPtr<FrontEndI> object;
        // A null service leaves object empty, so that Register really receives null.
        if (service) {
            EXPECT_EQ(service->QueryInterface(object.put()), S_OK);
        }
        // The result pointer is passed on as it is, so a null one reaches the wrapper.
        return s->Register(object.get(), result);
    };
    c.unregisterObject = [](IInspectable *shim, bool *result) {
        ComPtr<DefaultI> s;
        EXPECT_EQ(shim->QueryInterface(s.put()), S_OK);
        return s->Unregister(result);
    };
    c.getRegistered = [full](ComPtr<IInspectable> *out) {
        auto statics = testsupport::nativeRuntime().statics<StaticsI>(full);
        ComPtr<FrontEndI> object;
        // The fetched object arrives with its own reference in object, and *out adds another
        // before that one goes. An empty slot gives null on both sides.
        HRESULT hr = statics->GetRegistered(object.put());
        *out = ComPtr<IInspectable>(object.get());
        return hr;
    };
    return c;
}

// For qorDeviceShim this pastes together __IqorDeviceShimPublicNonVirtuals and
// __IqorDeviceShimStatics, and turns the name into the string "qorDeviceShim".
#define SHIM_CASE(name, FrontEndI) makeCase<__I##name##PublicNonVirtuals, __I##name##Statics, FrontEndI>(#name)

// Must be defined before the class list is included inside the array below: each QOR_SHIM entry
// there expands to one element with its comma. body and iid are not needed here.
#define QOR_SHIM(name, frontEnd, body, iid) SHIM_CASE(name, frontEnd),
// A class added to the list gets the whole set of tests with no change here, using FakeService
// unless makeService is specialized for its interface.
const ShimCase kShims[] = {
#include "bridge/class_list.h"
};

// Keeps gtest from dumping the bytes of the std::function members when it prints a case.
void PrintTo(const ShimCase &c, std::ostream *os) { *os << c.name; }

class ShimSlot : public ::testing::TestWithParam<ShimCase> {
protected:
    // The returned pointer holds a reference. Tests that compare use it as a temporary, because a
    // kept copy would hold the object alive.
    ComPtr<IInspectable> registered() {
        ComPtr<IInspectable> out;
        EXPECT_EQ(GetParam().getRegistered(&out), S_OK);
        return out;
    }
    bool reg(IInspectable *shim, IInspectable *service) {
        bool result = !GetParam().name; // poisoned: the wrapper must write it
        EXPECT_EQ(GetParam().registerObject(shim, service, &result), S_OK);
        return result;
    }
    bool unreg(IInspectable *shim) {
        // Starts as true, so a false answer for an empty slot must have been written by the call.
        bool result = true;
        EXPECT_EQ(GetParam().unregisterObject(shim, &result), S_OK);
        return result;
    }
    void TearDown() override {
        // Leave the slot empty for the next test in this process.
        ComPtr<IInspectable> shim = GetParam().newShim();
        // The slot belongs to the class, so any instance can empty it. The answer is ignored,
        // because a test may have left it empty already.
        unreg(shim.get());
    }
};

TEST_P(ShimSlot, EmptySlotGivesNull) {
    ComPtr<IInspectable> shim = GetParam().newShim();
    EXPECT_FALSE(registered());
    // Unregistering from an empty slot is no error: the call gives S_OK and only the result says
    // false.
    EXPECT_FALSE(unreg(shim.get()));
}

TEST_P(ShimSlot, NullRegisterSucceedsAndStoresNothing) {
    ComPtr<IInspectable> shim = GetParam().newShim();
    EXPECT_TRUE(reg(shim.get(), nullptr));
    EXPECT_FALSE(registered());
    ComPtr<IInspectable> a = GetParam().newService();
    // Registering null did not take the slot, otherwise this object would be refused.
    EXPECT_TRUE(reg(shim.get(), a.get()));
    EXPECT_TRUE(testsupport::sameObject(registered().get(), a.get()));
}

TEST_P(ShimSlot, SecondRegisterIsRefusedAndKeepsTheFirst) {
    ComPtr<IInspectable> shim = GetParam().newShim();
    ComPtr<IInspectable> a = GetParam().newService();
    ComPtr<IInspectable> b = GetParam().newService();
    // A weak reference lets the test ask whether the object still exists without keeping it alive.
    auto weakB = testsupport::weakOf(b.get());
    EXPECT_TRUE(reg(shim.get(), a.get()));
    EXPECT_FALSE(reg(shim.get(), b.get()));
    EXPECT_TRUE(testsupport::sameObject(registered().get(), a.get()));
    // Drops the only strong reference the test holds, so the object can survive only if the shim
    // kept one.
    b = nullptr;
    EXPECT_FALSE(testsupport::alive(weakB)) << "a refused object must not be kept";
}

TEST_P(ShimSlot, UnregisterThroughAnotherInstanceEmptiesTheSlotAndReleasesTheObject) {
    ComPtr<IInspectable> first = GetParam().newShim();
    ComPtr<IInspectable> second = GetParam().newShim();
    ComPtr<IInspectable> a = GetParam().newService();
    auto weakA = testsupport::weakOf(a.get());
    EXPECT_TRUE(reg(first.get(), a.get()));
    a = nullptr;
    EXPECT_TRUE(testsupport::alive(weakA)) << "the slot holds its own reference";
    // The object was registered through first. Emptying the slot through second shows that both
    // instances share it, and the slot's reference was the last one.
    EXPECT_TRUE(unreg(second.get()));
    EXPECT_FALSE(testsupport::alive(weakA));
    EXPECT_FALSE(registered());
    EXPECT_FALSE(unreg(first.get()));
}

TEST_P(ShimSlot, ReleaseOfTheLastInstanceEmptiesTheSlot) {
    ComPtr<IInspectable> first = GetParam().newShim();
    ComPtr<IInspectable> second = GetParam().newShim();
    ComPtr<IInspectable> a = GetParam().newService();
    auto weakA = testsupport::weakOf(a.get());
    EXPECT_TRUE(reg(second.get(), a.get()));
    a = nullptr;
    // The instance that made the registration goes first. The registration must survive, as it
    // depends on some instance being alive and not on this one.
    second = nullptr;
    EXPECT_TRUE(testsupport::alive(weakA)) << "an instance still lives";
    EXPECT_TRUE(registered());
    first = nullptr;
    EXPECT_FALSE(testsupport::alive(weakA));
    // The static getter still works when no instance is left and reports an empty slot.
    EXPECT_FALSE(registered());
}

TEST_P(ShimSlot, ATemporarySecondInstanceDoesNotLoseTheRegistration) {
    ComPtr<IInspectable> shim = GetParam().newShim();
    ComPtr<IInspectable> a = GetParam().newService();
    EXPECT_TRUE(reg(shim.get(), a.get()));
    {
        // While temporary lives there are two instances. Its end brings the number down to one,
        // not zero, so the slot must keep its object, and the refused b must not have replaced it.
        ComPtr<IInspectable> temporary = GetParam().newShim();
        ComPtr<IInspectable> b = GetParam().newService();
        EXPECT_FALSE(reg(temporary.get(), b.get()));
    }
    EXPECT_TRUE(testsupport::sameObject(registered().get(), a.get()));
}

TEST_P(ShimSlot, AFetchedObjectOutlivesItsUnregistration) {
    ComPtr<IInspectable> shim = GetParam().newShim();
    ComPtr<IInspectable> a = GetParam().newService();
    auto weakA = testsupport::weakOf(a.get());
    EXPECT_TRUE(reg(shim.get(), a.get()));
    a = nullptr;
    // The getter hands out a counted reference, so from here on both the slot and fetched hold the
    // object.
    ComPtr<IInspectable> fetched = registered();
    EXPECT_TRUE(unreg(shim.get()));
    EXPECT_TRUE(testsupport::alive(weakA));
    // After Unregister this was the last reference, so the object must go now. If it stayed alive,
    // the getter or the slot would have leaked one.
    fetched = nullptr;
    EXPECT_FALSE(testsupport::alive(weakA));
}

TEST_P(ShimSlot, NullOutPointersAreRefused) {
    ComPtr<IInspectable> shim = GetParam().newShim();
    // Null is accepted as a service, so the error here can only come from the missing result
    // pointer.
    EXPECT_EQ(GetParam().registerObject(shim.get(), nullptr, nullptr), E_POINTER);
    EXPECT_EQ(GetParam().unregisterObject(shim.get(), nullptr), E_POINTER);
}

// The class name serves as the test name suffix, which makes a failure point straight to its shim
// class.
INSTANTIATE_TEST_SUITE_P(AllShims, ShimSlot, ::testing::ValuesIn(kShims),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
