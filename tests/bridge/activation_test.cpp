// Activation of every runtime class through the library's real exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rt/com_ptr.h"
#include "qor_native/runtime_classes.h"
#include "support/fake_service.h"
#include "support/native_runtime.h"

namespace {

enum class Kind { native, shim, loader, data, noDefault };

struct ClassCase {
    const char16_t *name;
    Kind kind;
};

// The class table as the front end's metadata lists it.
const ClassCase kClasses[] = {
    {u"RendererNativeInterface", Kind::native},
    {u"RendererShim", Kind::shim},
    {u"DeviceStateChangedEventArgs", Kind::noDefault},
    {u"DeviceStateChangedEvent", Kind::data},
    {u"qorAPIDataTypeWrapper", Kind::noDefault},
    {u"qorAccelerometerNativeInterface", Kind::native},
    {u"qorAccelerometerShim", Kind::shim},
    {u"qorCameraCaptureInterface", Kind::native},
    {u"qorCameraCaptureShim", Kind::shim},
    {u"qorCameraNative", Kind::native},
    {u"qorCameraShim", Kind::shim},
    {u"qorClipboardNativeInterface", Kind::native},
    {u"qorClipboardShim", Kind::shim},
    {u"qorDebugNativeInterface", Kind::native},
    {u"qorDebugShim", Kind::shim},
    {u"qorDeviceShim", Kind::shim},
    {u"qorDeviceNativeInterface", Kind::native},
    {u"MailData", Kind::data},
    {u"qorEMailNative", Kind::native},
    {u"qorEMailShim", Kind::shim},
    {u"qorExtensionsShim", Kind::shim},
    {u"qorExtensionsNativeInterface", Kind::native},
    {u"qorImagePickerNativeInterface", Kind::native},
    {u"qorImagePickerShim", Kind::shim},
    {u"qorKeyboardNativeInterface", Kind::native},
    {u"qorKeyboardShim", Kind::shim},
    {u"qorKnownFoldersFSNativeInterface", Kind::native},
    {u"qorKnownFoldersFSShim", Kind::shim},
    {u"qorLoader", Kind::loader},
    {u"qorOSReadStringNativeInterface", Kind::native},
    {u"qorOSReadStringShim", Kind::shim},
    {u"qorPointerShim", Kind::shim},
    {u"qorPointerNativeInterface", Kind::native},
    {u"qorUIThreadRunnable", Kind::noDefault},
    {u"qorThreadNativeInterface", Kind::native},
    {u"qorThreadShim", Kind::shim},
    {u"qorVideoShim", Kind::shim},
    {u"qorVideoNativeInterface", Kind::native},
    {u"CApplicationReceiptDataRT", Kind::data},
    {u"CProductReceiptDataRT", Kind::data},
    {u"qorWindowsStoreBillingNative", Kind::native},
    {u"qorWindowsStoreBillingShim", Kind::shim},
};

std::u16string fullName(const ClassCase &c) { return std::u16string(u"qor_native.") + c.name; }

std::u16string classNameOf(IInspectable *object) {
    rt::HString name;
    EXPECT_EQ(object->GetRuntimeClassName(name.put()), S_OK);
    return std::u16string(name.view());
}

std::vector<IID> iidsOf(IInspectable *object) {
    std::uint32_t count = 0;
    IID *iids = nullptr;
    EXPECT_EQ(object->GetIids(&count, &iids), S_OK);
    std::vector<IID> result(iids, iids + count);
    CoTaskMemFree(iids);
    return result;
}

bool contains(const std::vector<IID> &iids, const IID &iid) {
    for (const IID &i : iids)
        if (i == iid)
            return true;
    return false;
}

std::string narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

void PrintTo(const ClassCase &c, std::ostream *os) { *os << narrow(c.name); }

class EveryClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(EveryClass, FactoryAndInstanceHaveTheClassShapeAndNames) {
    const ClassCase &c = GetParam();
    const auto &runtime = testsupport::nativeRuntime();
    HRESULT hr = E_FAIL;
    rt::ComPtr<IActivationFactory> factory = runtime.factory(fullName(c), &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(factory);
    EXPECT_EQ(classNameOf(factory.get()), u"qor_native.__" + std::u16string(c.name) + u"ActivationFactory");
    TrustLevel trust = FullTrust;
    EXPECT_EQ(factory->GetTrustLevel(&trust), S_OK);
    EXPECT_EQ(trust, BaseTrust);

    rt::ComPtr<IInspectable> instance;
    hr = factory->ActivateInstance(instance.put());
    if (c.kind == Kind::noDefault) {
        EXPECT_EQ(hr, E_NOTIMPL);
        EXPECT_FALSE(instance);
        return;
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(instance);
    EXPECT_EQ(classNameOf(instance.get()), fullName(c));

    // The marker interface on exactly the native-interface classes, both by lookup and in the interface list.
    bool native = c.kind == Kind::native;
    rt::ComPtr<INativeQORAPI> marker;
    EXPECT_EQ(SUCCEEDED(instance->QueryInterface(marker.put())), native);
    EXPECT_EQ(bool(marker), native);
    EXPECT_EQ(contains(iidsOf(instance.get()), INativeQORAPI::kIid), native);
    EXPECT_FALSE(contains(iidsOf(factory.get()), INativeQORAPI::kIid));
}

TEST_P(EveryClass, WeakReferencesResolveWhileTheObjectLivesAndGiveNullAfter) {
    const ClassCase &c = GetParam();
    rt::ComPtr<IActivationFactory> factory = testsupport::nativeRuntime().factory(fullName(c));
    ASSERT_TRUE(factory);
    rt::ComPtr<IInspectable> object = factory;
    if (c.kind != Kind::noDefault) {
        object = nullptr;
        ASSERT_EQ(factory->ActivateInstance(object.put()), S_OK);
    }
    rt::ComPtr<IWeakReference> weak = testsupport::weakOf(object.get());
    ASSERT_TRUE(weak);
    rt::ComPtr<IInspectable> resolved;
    ASSERT_EQ(weak->Resolve(resolved.put()), S_OK);
    EXPECT_TRUE(testsupport::sameObject(resolved.get(), object.get()));
    resolved = nullptr;
    object = nullptr;
    factory = nullptr;
    ASSERT_EQ(weak->Resolve(resolved.put()), S_OK);
    EXPECT_FALSE(resolved);
}

INSTANTIATE_TEST_SUITE_P(ClassTable, EveryClass, ::testing::ValuesIn(kClasses),
                         [](const auto &info) { return narrow(info.param.name); });

TEST(ClassTable, KindsAddUp) {
    int native = 0, shim = 0, activatable = 0;
    for (const auto &c : kClasses) {
        native += c.kind == Kind::native;
        shim += c.kind == Kind::shim;
        activatable += c.kind != Kind::noDefault;
    }
    EXPECT_EQ(std::size(kClasses), 42u);
    EXPECT_EQ(native, 17);
    EXPECT_EQ(shim, 17);
    EXPECT_EQ(activatable, 39);
}

TEST(Activation, NamesNotInTheTableAreNotRegistered) {
    const std::u16string names[] = {
        u"",
        u"qor_native.qorloader",  // wrong case
        u"QOR_NATIVE.qorLoader",  // wrong case in the namespace
        u"qorLoader",             // without the namespace
        u"qor_native.",           // the namespace alone
        u"qor_native.qorLoader ", // trailing space
        u"qor_native.qorLoaderX", // longer
        u"qor_native.qorLoade",   // shorter
        u"qor_native.__qorLoaderActivationFactory",
        std::u16string(u"qor_native.qorLoader\0x", 22), // embedded NUL
        u"qor_native.Unknown",
    };
    for (const auto &name : names) {
        HRESULT hr = S_OK;
        rt::ComPtr<IActivationFactory> f = testsupport::nativeRuntime().factory(name, &hr);
        EXPECT_EQ(hr, REGDB_E_CLASSNOTREG) << narrow(name);
        EXPECT_FALSE(f) << narrow(name);
    }
}

TEST(Activation, NullOutPointerIsRefused) {
    rt::HString name(u"qor_native.qorLoader");
    EXPECT_EQ(testsupport::nativeRuntime().getFactoryFunction()(name.get(), nullptr), E_POINTER);
    rt::ComPtr<IActivationFactory> f = testsupport::nativeRuntime().factory(u"qor_native.MailData");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ActivateInstance(nullptr), E_POINTER);
}

TEST(Activation, FactoriesCarryTheirStaticsAndFactoryInterfaces) {
    const auto &rt = testsupport::nativeRuntime();
    auto factoryOf = [&](const char16_t *name) { return rt.factory(name); };
    EXPECT_TRUE(factoryOf(u"qor_native.qorDeviceShim").tryAs<__IqorDeviceShimStatics>());
    EXPECT_TRUE(factoryOf(u"qor_native.qorAPIDataTypeWrapper").tryAs<__IqorAPIDataTypeWrapperStatics>());
    EXPECT_TRUE(factoryOf(u"qor_native.DeviceStateChangedEvent").tryAs<__IDeviceStateChangedEventStatics>());
    EXPECT_TRUE(factoryOf(u"qor_native.qorUIThreadRunnable").tryAs<__IqorUIThreadRunnableFactory>());
    // Statics belong to the factory, not to instances, and a plain factory has none.
    auto shim = rt.activate<__IqorDeviceShimPublicNonVirtuals>(u"qor_native.qorDeviceShim");
    EXPECT_FALSE(rt::ComPtr<__IqorDeviceShimPublicNonVirtuals>(shim).tryAs<__IqorDeviceShimStatics>());
    EXPECT_FALSE(factoryOf(u"qor_native.qorLoader").tryAs<__IqorDeviceShimStatics>());
    // The statics interface comes in front of the activation interface in the list.
    auto iids = iidsOf(factoryOf(u"qor_native.qorDebugShim").get());
    ASSERT_EQ(iids.size(), 2u);
    EXPECT_EQ(iids[0], __IqorDebugShimStatics::kIid);
    EXPECT_EQ(iids[1], IActivationFactory::kIid);
}

TEST(Activation, UnknownInterfacesAreRefusedWithANullResult) {
    auto f = testsupport::nativeRuntime().factory(u"qor_native.qorLoader");
    ASSERT_TRUE(f);
    IID unknown{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(f->QueryInterface(unknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST(Activation, CanUnloadOnlyWhenNoObjectLives) {
    const auto &rt = testsupport::nativeRuntime();
    ASSERT_EQ(rt.canUnloadNow(), S_OK);
    rt::ComPtr<IActivationFactory> f = rt.factory(u"qor_native.qorClipboardNativeInterface");
    EXPECT_EQ(rt.canUnloadNow(), S_FALSE);
    rt::ComPtr<IInspectable> instance;
    ASSERT_EQ(f->ActivateInstance(instance.put()), S_OK);
    f = nullptr;
    EXPECT_EQ(rt.canUnloadNow(), S_FALSE);
    rt::ComPtr<IWeakReference> weak = testsupport::weakOf(instance.get());
    instance = nullptr;
    EXPECT_EQ(rt.canUnloadNow(), S_OK);
    weak = nullptr;
    EXPECT_EQ(rt.canUnloadNow(), S_OK);
}

} // namespace
