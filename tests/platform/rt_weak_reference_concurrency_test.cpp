// Resolving weak references while the last strong reference goes: a resolve either gives a live object or null.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"

namespace {

struct IValue : IInspectable {
    static constexpr GUID kIid{0x55555555, 0x5, 0x5, {5, 5, 5, 5, 5, 5, 5, 5}};
    virtual int value() = 0;
};

class Value final : public rt::RuntimeClass<Value, IValue> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.Value"; }
    int value() override { return 42; }
};

TEST(WeakReferenceRace, ResolveAgainstLastRelease) {
    for (int round = 0; round < 300; ++round) {
        auto object = rt::ComPtr<IValue>::attach(rt::makeObject<Value>());
        rt::ComPtr<IWeakReference> weak;
        {
            auto source = object.tryAs<IWeakReferenceSource>();
            ASSERT_EQ(source->GetWeakReference(weak.put()), S_OK);
        }
        std::atomic<bool> go{false};
        std::vector<std::thread> resolvers;
        for (int t = 0; t < 3; ++t) {
            resolvers.emplace_back([&] {
                while (!go.load()) {
                }
                for (int i = 0; i < 20; ++i) {
                    rt::ComPtr<IValue> v;
                    ASSERT_EQ(weak->Resolve(v.put()), S_OK);
                    if (v) {
                        ASSERT_EQ(v->value(), 42);
                    }
                }
            });
        }
        go = true;
        object = nullptr;
        for (auto &t : resolvers)
            t.join();
        rt::ComPtr<IValue> after;
        ASSERT_EQ(weak->Resolve(after.put()), S_OK);
        EXPECT_FALSE(after);
    }
}

} // namespace
