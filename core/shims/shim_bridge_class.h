// The common base of the runtime's classes: the component-model base plus the module's live-object count, which
// DllCanUnloadNow reads.
#pragma once

#include <atomic>

#include "platform/rt/runtime_class.h"

#define QOR_NATIVE_STR2(x) #x
#define QOR_NATIVE_STR(x) QOR_NATIVE_STR2(x)
// "qor_native.Name" and "qor_native.__NameActivationFactory".
#define QOR_NATIVE_CLASS_NAME(name) u"qor_native." QOR_NATIVE_STR(name)
#define QOR_NATIVE_FACTORY_NAME(name) u"qor_native.__" QOR_NATIVE_STR(name) "ActivationFactory"

namespace bridge {

// Live objects of the module: instances and factories.
std::atomic<long> &liveObjectCount();

template <class Derived, class... Interfaces> class BridgeClass : public rt::RuntimeClass<Derived, Interfaces...> {
public:
    static std::atomic<long> &moduleObjectCount() { return liveObjectCount(); }
};

} // namespace bridge
