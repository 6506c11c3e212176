// The runtime class base: interface lookup, interface list, identity, counting and weak references.
#include "platform/rt/runtime_class.h"

#include <gtest/gtest.h>

#include "platform/rt/com_ptr.h"

namespace {

// One of two interfaces that Thing implements through the class base under test. The tests create
// Thing with makeObject, move between its interfaces with QueryInterface, and follow its lifetime
// through reference counts, a live-object counter and weak references.
struct IFirst : IInspectable {
    static constexpr GUID kIid{0x11111111, 0x1, 0x1, {1, 1, 1, 1, 1, 1, 1, 1}};
    virtual HRESULT One(int *out) = 0;
};
struct ISecond : IInspectable {
    static constexpr GUID kIid{0x22222222, 0x2, 0x2, {2, 2, 2, 2, 2, 2, 2, 2}};
    virtual HRESULT Two(int *out) = 0;
};
// Left out of Thing's interface list, so asking for it exercises the refusal paths of
// QueryInterface and Resolve.
struct INotImplemented : IInspectable {
    static constexpr GUID kIid{0x33333333, 0x3, 0x3, {3, 3, 3, 3, 3, 3, 3, 3}};
};

// Counts the Thing objects alive now; the lifetime tests compare it before and after a step.
std::atomic<long> g_live{0};

// Supplies the two methods, a class name and a counter. Interface lookup, reference counting and
// weak references come from the base.
class Thing final : public rt::RuntimeClass<Thing, IFirst, ISecond> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.Thing"; }
    // The base finds this by name and keeps the count up to date, as Thing itself does not touch
    // it.
    static std::atomic<long> &moduleObjectCount() { return g_live; }
    HRESULT One(int *out) override {
        *out = 1;
        return S_OK;
    }
    HRESULT Two(int *out) override {
        *out = 2;
        return S_OK;
    }
};

TEST(RuntimeClass, QueryInterfaceFindsEveryListedInterfaceAndOneIdentity) {
    auto thing = rt::ComPtr<IFirst>::attach(rt::makeObject<Thing>());
    rt::ComPtr<ISecond> second;
    ASSERT_EQ(thing->QueryInterface(second.put()), S_OK);
    int v = 0;
    ASSERT_EQ(second->Two(&v), S_OK);
    EXPECT_EQ(v, 2);
    // Asking for IUnknown through either interface must give the same pointer, since COM compares
    // objects by it.
    rt::ComPtr<IUnknown> u1, u2;
    ASSERT_EQ(thing->QueryInterface(u1.put()), S_OK);
    ASSERT_EQ(second->QueryInterface(u2.put()), S_OK);
    EXPECT_EQ(u1.get(), u2.get());
    rt::ComPtr<IInspectable> insp;
    EXPECT_EQ(second->QueryInterface(insp.put()), S_OK);
    rt::ComPtr<IWeakReferenceSource> ws;
    EXPECT_EQ(second->QueryInterface(ws.put()), S_OK);
    // Not null at the start, so the test can see that a failed query clears the out pointer.
    void *none = reinterpret_cast<void *>(1);
    EXPECT_EQ(thing->QueryInterface(INotImplemented::kIid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(thing->QueryInterface(IFirst::kIid, nullptr), E_POINTER);
}

TEST(RuntimeClass, InterfaceListNameAndTrust) {
    auto thing = rt::ComPtr<IFirst>::attach(rt::makeObject<Thing>());
    std::uint32_t count = 0;
    IID *iids = nullptr;
    ASSERT_EQ(thing->GetIids(&count, &iids), S_OK);
    // The list holds the two interfaces named in the class declaration, in that order, and leaves
    // out IInspectable and the weak reference source.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(iids[0], IFirst::kIid);
    EXPECT_EQ(iids[1], ISecond::kIid);
    // The array belongs to the caller and must go back to the COM task allocator.
    CoTaskMemFree(iids);
    rt::HString name;
    ASSERT_EQ(thing->GetRuntimeClassName(name.put()), S_OK);
    EXPECT_EQ(name, u"tests.Thing");
    // Starts at a different level than the expected one, so a call that wrote nothing would be
    // noticed.
    TrustLevel t = FullTrust;
    ASSERT_EQ(thing->GetTrustLevel(&t), S_OK);
    EXPECT_EQ(t, BaseTrust);
}

TEST(RuntimeClass, CountsLiveObjectsAndFreesAtTheLastRelease) {
    // Compares with the count at the start and not with zero, since the counter is shared by all
    // tests in the process.
    long before = g_live.load();
    IFirst *raw = rt::makeObject<Thing>();
    EXPECT_EQ(g_live.load(), before + 1);
    // The creation reference is the first, so AddRef gives 2 and two releases bring it to 0.
    EXPECT_EQ(raw->AddRef(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(g_live.load(), before);
}

TEST(WeakReference, ResolvesWhileAliveAndGivesNullAfterWithTheBlockOutlivingTheObject) {
    auto thing = rt::ComPtr<IFirst>::attach(rt::makeObject<Thing>());
    rt::ComPtr<IWeakReference> weak;
    {
        // This pointer is a strong reference to the object. The inner block releases it, or the
        // object would outlive the final release below.
        rt::ComPtr<IWeakReferenceSource> source;
        ASSERT_EQ(thing->QueryInterface(source.put()), S_OK);
        ASSERT_EQ(source->GetWeakReference(weak.put()), S_OK);
    }
    rt::ComPtr<ISecond> second;
    ASSERT_EQ(weak->Resolve(second.put()), S_OK);
    ASSERT_TRUE(second);
    int v = 0;
    EXPECT_EQ(second->Two(&v), S_OK);
    // The resolved pointer also holds the object and has to go before the lifetime check.
    second = nullptr;
    rt::ComPtr<INotImplemented> wrong;
    // A live object without the interface gives an error, while a vanished object gives S_OK and
    // null, as checked at the end.
    EXPECT_EQ(weak->Resolve(wrong.put()), E_NOINTERFACE);
    EXPECT_FALSE(wrong);

    long before = g_live.load();
    thing = nullptr;
    EXPECT_EQ(g_live.load(), before - 1) << "a weak reference must not keep the object alive";
    rt::ComPtr<IFirst> gone;
    EXPECT_EQ(weak->Resolve(gone.put()), S_OK);
    EXPECT_FALSE(gone);
}

} // namespace
