// A front-end service object for interfaces whose methods the runtime does not call yet. Liveness is observed
// through weak references, which every object offers.
#pragma once

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "support/fake_input.h"
#include "support/fake_renderer.h"
#include "support/fake_sensors.h"
#include "support/fake_video_player.h"

namespace testsupport {

template <class I> class FakeService final : public rt::RuntimeClass<FakeService<I>, I> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.FakeService"; }
};

// A weak reference to any component object.
inline rt::ComPtr<IWeakReference> weakOf(IUnknown *object) {
    rt::ComPtr<IWeakReferenceSource> source;
    rt::ComPtr<IWeakReference> weak;
    if (object && SUCCEEDED(object->QueryInterface(source.put())) && source)
        source->GetWeakReference(weak.put());
    return weak;
}

// Whether the object behind the weak reference still lives.
inline bool alive(const rt::ComPtr<IWeakReference> &weak) {
    rt::ComPtr<IInspectable> strong;
    return weak && SUCCEEDED(weak->Resolve(strong.put())) && strong;
}

// Whether two interface pointers belong to one object (compared through IUnknown, as identity is defined).
inline bool sameObject(IUnknown *a, IUnknown *b) {
    if (!a || !b)
        return a == b;
    rt::ComPtr<IUnknown> ua, ub;
    a->QueryInterface(ua.put());
    b->QueryInterface(ub.put());
    return ua && ua.get() == ub.get();
}

} // namespace testsupport
