// Activation of every runtime class through the library's real exports.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bridge/class_table.h"
#include "platform/rt/com_ptr.h"
#include "qor_native/runtime_classes.h"
#include "support/fake_service.h"
#include "support/native_runtime.h"

namespace {

using bridge::ClassKind;

// The class list's rows as this test reads them. A statics or factory row has no name: it belongs to the class row
// above it.
struct ListRow {
    const char16_t *name;
    // On nameless rows this is only a filler, which listedClasses does not read.
    ClassKind kind;
    const char *iid;
};

// These macros turn each row of the class list into one ListRow initialiser, dropping the
// arguments the test has no use for. The u literal next to the stringised name makes the joined
// literal char16_t.
#define QOR_SHIM(name, frontEnd, body, iid) {u"" #name, ClassKind::shim, iid},
#define QOR_NATIVE(name, body, iid) {u"" #name, ClassKind::native, iid},
#define QOR_CLASS(name, kind, iid) {u"" #name, ClassKind::kind, iid},
#define QOR_STATICS(iid) {nullptr, ClassKind::native, iid},
#define QOR_FACTORY(iid) {nullptr, ClassKind::native, iid},
// The array takes the list's own order, on which both the pairing of nameless rows with their
// class and the comparison with the runtime's table depend.
const ListRow kListRows[] = {
#include "bridge/class_list.h"
};

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" as the list writes identifiers.
IID iidOf(const char *text) {
    // Reads digits from a position, most significant first: "1F" gives 1 * 16 + 15 = 31. Letters
    // must be upper case and the range must not cover a dash, as nothing here checks for either.
    auto hex = [&](int from, int digits) {
        std::uint64_t value = 0;
        for (int i = from; i < from + digits; ++i)
            value = value * 16 + std::uint64_t(std::isdigit(text[i]) ? text[i] - '0' : text[i] - 'A' + 10);
        return value;
    };
    IID iid{};
    // The starts 0, 9 and 14 step over the dashes at 8 and 13.
    iid.Data1 = static_cast<std::uint32_t>(hex(0, 8));
    iid.Data2 = static_cast<std::uint16_t>(hex(9, 4));
    iid.Data3 = static_cast<std::uint16_t>(hex(14, 4));
    // The last eight bytes are split by a dash at 23: bytes 0 and 1 are read at 19 and 21, bytes 2
    // to 7 at 24 to 34 in steps of two.
    for (int i = 0; i < 8; ++i)
        iid.Data4[i] = static_cast<std::uint8_t>(hex(i < 2 ? 19 + 2 * i : 24 + 2 * (i - 2), 2));
    return iid;
}

struct ClassCase {
    std::u16string name;
    ClassKind kind;
    IID iid;                  // the default interface's
    std::optional<IID> extra; // the statics or factory interface the factory carries, if any
};

// Folds the rows into one case per class by attaching each nameless row to the latest named one. A
// class keeps a single extra interface, so a second nameless row would replace the first, and one
// ahead of any class is dropped.
std::vector<ClassCase> listedClasses() {
    std::vector<ClassCase> out;
    for (const ListRow &row : kListRows) {
        if (row.name)
            out.push_back({row.name, row.kind, iidOf(row.iid), std::nullopt});
        else if (!out.empty())
            out.back().extra = iidOf(row.iid);
    }
    return out;
}

// Built once and shared: it supplies the parameters of EveryClass and is the expected side of the
// ClassTable tests.
const std::vector<ClassCase> kClasses = listedClasses();

// For the three kinds excluded here the tests expect ActivateInstance to give E_NOTIMPL, and they
// use the factory itself where an object is needed.
bool activatable(ClassKind kind) {
    return kind != ClassKind::nodefault && kind != ClassKind::nodefault_statics && kind != ClassKind::runnable;
}

std::u16string fullName(const ClassCase &c) { return std::u16string(u"qor_native.") + c.name; }

std::u16string classNameOf(IInspectable *object) {
    rt::HString name;
    EXPECT_EQ(object->GetRuntimeClassName(name.put()), S_OK);
    return std::u16string(name.view());
}

// The callee allocates the array and the caller must free it with CoTaskMemFree, so the
// identifiers are copied out first. The order is kept, because callers compare positions.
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

// Cuts each UTF-16 unit down to a char, which is right only for ASCII; it serves test names and
// failure messages.
std::string narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// GoogleTest finds this by argument-dependent lookup, so it must stay in ClassCase's namespace;
// failures then show the class name instead of raw bytes.
void PrintTo(const ClassCase &c, std::ostream *os) { *os << narrow(c.name); }

class EveryClass : public ::testing::TestWithParam<ClassCase> {};

// Checks the factory first, then an instance if the class can be activated, against what the list
// says of that class.
TEST_P(EveryClass, FactoryAndInstanceHaveTheClassShapeAndNames) {
    const ClassCase &c = GetParam();
    const auto &runtime = testsupport::nativeRuntime();
    // Starts as a failure, so S_OK below must have been written by the factory lookup.
    HRESULT hr = E_FAIL;
    rt::ComPtr<IActivationFactory> factory = runtime.factory(fullName(c), &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(factory);
    // The expected name has two underscores after the namespace: for qorLoader it is
    // qor_native.__qorLoaderActivationFactory.
    EXPECT_EQ(classNameOf(factory.get()), u"qor_native.__" + std::u16string(c.name) + u"ActivationFactory");
    // Starts at a level other than the expected one, so a call that leaves it unwritten fails the
    // next check.
    TrustLevel trust = FullTrust;
    EXPECT_EQ(factory->GetTrustLevel(&trust), S_OK);
    EXPECT_EQ(trust, BaseTrust);
    // The factory's interfaces are the list's statics or factory interface, then the activation interface.
    std::vector<IID> factoryIids;
    if (c.extra)
        factoryIids.push_back(*c.extra);
    factoryIids.push_back(IActivationFactory::kIid);
    // Comparing whole vectors checks order and number too, so an additional interface fails as
    // surely as a missing one.
    EXPECT_EQ(iidsOf(factory.get()), factoryIids);
    for (const IID &iid : factoryIids) {
        rt::ComPtr<IUnknown> answer;
        EXPECT_EQ(factory->QueryInterface(iid, answer.putVoid()), S_OK);
        EXPECT_TRUE(answer);
    }

    rt::ComPtr<IInspectable> instance;
    hr = factory->ActivateInstance(instance.put());
    // For a class that cannot be activated, the refusal and the empty result are the last things
    // to check; the rest needs an instance.
    if (!activatable(c.kind)) {
        EXPECT_EQ(hr, E_NOTIMPL);
        EXPECT_FALSE(instance);
        return;
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(instance);
    EXPECT_EQ(classNameOf(instance.get()), fullName(c));
    // The instance answers its default interface by the list's identifier and names it first.
    rt::ComPtr<IUnknown> defaultInterface;
    EXPECT_EQ(instance->QueryInterface(c.iid, defaultInterface.putVoid()), S_OK);
    EXPECT_TRUE(defaultInterface);
    std::vector<IID> instanceIids = iidsOf(instance.get());
    ASSERT_FALSE(instanceIids.empty());
    EXPECT_EQ(instanceIids[0], c.iid);

    // The marker interface on exactly the native-interface classes, both by lookup and in the interface list.
    bool native = c.kind == ClassKind::native;
    rt::ComPtr<INativeQORAPI> marker;
    // Both the result code and the pointer are compared with native, so a success without an
    // object, or a failure that leaves one, is caught.
    EXPECT_EQ(SUCCEEDED(instance->QueryInterface(marker.put())), native);
    EXPECT_EQ(bool(marker), native);
    EXPECT_EQ(contains(iidsOf(instance.get()), INativeQORAPI::kIid), native);
    EXPECT_FALSE(contains(iidsOf(factory.get()), INativeQORAPI::kIid));
}

// Runs for every class; where no instance can be made, the factory stands in as the object under
// test.
TEST_P(EveryClass, WeakReferencesResolveWhileTheObjectLivesAndGiveNullAfter) {
    const ClassCase &c = GetParam();
    rt::ComPtr<IActivationFactory> factory = testsupport::nativeRuntime().factory(fullName(c));
    ASSERT_TRUE(factory);
    rt::ComPtr<IInspectable> object = factory;
    if (activatable(c.kind)) {
        // Drops the factory reference first, so that the variable is empty when put() hands out
        // its address.
        object = nullptr;
        ASSERT_EQ(factory->ActivateInstance(object.put()), S_OK);
    }
    rt::ComPtr<IWeakReference> weak = testsupport::weakOf(object.get());
    ASSERT_TRUE(weak);
    rt::ComPtr<IInspectable> resolved;
    ASSERT_EQ(weak->Resolve(resolved.put()), S_OK);
    EXPECT_TRUE(testsupport::sameObject(resolved.get(), object.get()));
    // Each of these three is a strong reference and any one would keep the object alive. The
    // factory has to go as well, because for classes that cannot be activated it is the object
    // itself.
    resolved = nullptr;
    object = nullptr;
    factory = nullptr;
    // Resolving after the object's end is still a success; only the null result tells that it is
    // gone.
    ASSERT_EQ(weak->Resolve(resolved.put()), S_OK);
    EXPECT_FALSE(resolved);
}

// The class name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores, or GoogleTest rejects the suite.
INSTANTIATE_TEST_SUITE_P(ClassTable, EveryClass, ::testing::ValuesIn(kClasses),
                         [](const auto &info) { return narrow(info.param.name); });

// Each service is a pair of classes: its shim, "<service>Shim", and its native-interface class, "<service>"
// followed by "NativeInterface", "Native" or "Interface". A row of the wrong kind, or half a service, shows here.
TEST(ClassTable, KindsAddUp) {
    // Returns what stands before the first suffix that matches. The result is empty when none
    // matches or when the name is nothing but the suffix, so an empty stem means "not of this
    // form".
    auto stem = [](const std::u16string &name, std::initializer_list<std::u16string_view> suffixes) {
        for (std::u16string_view suffix : suffixes)
            if (name.size() > suffix.size() && name.ends_with(suffix))
                return name.substr(0, name.size() - suffix.size());
        return std::u16string();
    };
    std::map<std::u16string, std::u16string> shims, natives; // service -> class
    for (const ClassCase &c : kClasses) {
        std::u16string shimStem = stem(c.name, {u"Shim"});
        // The longest suffix must come first, since "NativeInterface" also ends in "Interface".
        // qorClipboardNativeInterface gives qorClipboard; with "Interface" tried first it would
        // give qorClipboardNative and find no shim of that stem.
        std::u16string nativeStem = stem(c.name, {u"NativeInterface", u"Native", u"Interface"});
        // An equality of two conditions, so it fails both for a shim with another ending and for
        // another kind of class whose name ends in Shim.
        EXPECT_EQ(c.kind == ClassKind::shim, !shimStem.empty()) << narrow(c.name);
        EXPECT_EQ(c.kind == ClassKind::native, !nativeStem.empty()) << narrow(c.name);
        if (c.kind == ClassKind::shim) {
            // emplace reports false if the service is already there, so two shims for one service
            // fail here.
            EXPECT_TRUE(shims.emplace(shimStem, c.name).second) << narrow(c.name);
        }
        if (c.kind == ClassKind::native) {
            EXPECT_TRUE(natives.emplace(nativeStem, c.name).second) << narrow(c.name);
        }
    }
    // With an empty map the loops below would pass without checking anything.
    EXPECT_FALSE(shims.empty());
    for (const auto &[service, name] : shims)
        EXPECT_TRUE(natives.count(service)) << narrow(name) << " has no native-interface class";
    for (const auto &[service, name] : natives)
        EXPECT_TRUE(shims.count(service)) << narrow(name) << " has no shim";
}

// The runtime's class table counts as many classes as the list has class rows, in the list's order and of the
// list's kinds; a reader of the list that drops a kind of row shows here.
TEST(ClassTable, HoldsTheListedClassesInOrder) {
    std::span<const bridge::ClassRow> table = bridge::classTable();
    // Must stop the test on a mismatch, because the loop indexes both sequences with the same i.
    ASSERT_EQ(table.size(), kClasses.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].name, fullName(kClasses[i])) << i;
        EXPECT_EQ(table[i].kind, kClasses[i].kind) << narrow(kClasses[i].name);
        // Compares addresses: the lookup has to return this very row of the table, not an equal
        // one elsewhere.
        EXPECT_EQ(bridge::findClass(table[i].name), &table[i]) << narrow(kClasses[i].name);
    }
}

TEST(Activation, NamesNotInTheTableAreNotRegistered) {
    // Near misses of a valid name, which show that the lookup is exact. The embedded-NUL entry
    // gives its length, 22: 20 characters of the valid name, the NUL and the x. Without the length
    // the string would end at the NUL and be the valid name.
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
        // Starts as success, so the expected error must come from the lookup.
        HRESULT hr = S_OK;
        rt::ComPtr<IActivationFactory> f = testsupport::nativeRuntime().factory(name, &hr);
        EXPECT_EQ(hr, REGDB_E_CLASSNOTREG) << narrow(name);
        EXPECT_FALSE(f) << narrow(name);
    }
}

TEST(Activation, NullOutPointerIsRefused) {
    rt::HString name(u"qor_native.qorLoader");
    // Calls the exported function directly, because the factory() helper takes no out pointer that
    // could be null.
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
    // Asks an instance for the interface that its own factory has just answered.
    EXPECT_FALSE(rt::ComPtr<__IqorDeviceShimPublicNonVirtuals>(shim).tryAs<__IqorDeviceShimStatics>());
    EXPECT_FALSE(factoryOf(u"qor_native.qorLoader").tryAs<__IqorDeviceShimStatics>());
    // The statics interface comes in front of the activation interface in the list.
    auto iids = iidsOf(factoryOf(u"qor_native.qorDebugShim").get());
    // Stops here on a wrong size, since the next two lines index the list.
    ASSERT_EQ(iids.size(), 2u);
    EXPECT_EQ(iids[0], __IqorDebugShimStatics::kIid);
    EXPECT_EQ(iids[1], IActivationFactory::kIid);
}

TEST(Activation, UnknownInterfacesAreRefusedWithANullResult) {
    auto f = testsupport::nativeRuntime().factory(u"qor_native.qorLoader");
    ASSERT_TRUE(f);
    IID unknown{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Starts non-null, so the null check below proves that the failed query cleared the pointer.
    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(f->QueryInterface(unknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST(Activation, CanUnloadOnlyWhenNoObjectLives) {
    const auto &rt = testsupport::nativeRuntime();
    // Holds only if nothing made earlier in the same process is still alive, so a reference leaked
    // by another test can show up here.
    ASSERT_EQ(rt.canUnloadNow(), S_OK);
    rt::ComPtr<IActivationFactory> f = rt.factory(u"qor_native.qorClipboardNativeInterface");
    EXPECT_EQ(rt.canUnloadNow(), S_FALSE);
    rt::ComPtr<IInspectable> instance;
    ASSERT_EQ(f->ActivateInstance(instance.put()), S_OK);
    f = nullptr;
    // The factory is released by now, so the instance alone must keep the library loaded.
    EXPECT_EQ(rt.canUnloadNow(), S_FALSE);
    rt::ComPtr<IWeakReference> weak = testsupport::weakOf(instance.get());
    instance = nullptr;
    // The weak reference is still held at this point and must not count as a living object.
    EXPECT_EQ(rt.canUnloadNow(), S_OK);
    weak = nullptr;
    EXPECT_EQ(rt.canUnloadNow(), S_OK);
}

} // namespace
