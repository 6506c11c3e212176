// The runnable the runtime hands the front end's thread dispatcher: a native function with its arguments, run on
// the front end's UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/shims/shim_abi_call.h"
#include "core/shims/shim_bridge_class.h"
#include "core/shims/shim_factories.h"
#include "qor_native/runtime_classes.h"

namespace qor_native {

// A native function with its arguments, run on the front end's UI thread. Arguments and the function address are
// pointer-sized; the function returns a 32-bit result.
class qorUIThreadRunnable final
    : public bridge::BridgeClass<qorUIThreadRunnable, __IqorUIThreadRunnablePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(qorUIThreadRunnable); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(qorUIThreadRunnable); }
    using DefaultInterface = __IqorUIThreadRunnablePublicNonVirtuals;
    class Factory;

    static constexpr int kMaxArguments = 12;
    using NoArgumentFunction = std::int32_t (*)();
    using ArgumentFunction = std::int32_t (*)(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                                              std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                                              std::intptr_t, std::intptr_t);

    explicit qorUIThreadRunnable(std::intptr_t function) : function_(function) {}

    HRESULT Run() override;
    HRESULT AddArgument(std::intptr_t value) override;
    HRESULT Result(std::int32_t *value) override;

private:
    const std::intptr_t function_;
    // Written by the creating thread before the runnable is handed over.
    std::intptr_t arguments_[kMaxArguments] = {};
    int count_ = 0;
    // Read by the creating thread while an asynchronous run may be storing it on the UI thread.
    std::atomic<std::int32_t> result_{0};
};

class qorUIThreadRunnable::Factory final
    : public bridge::BridgeClass<qorUIThreadRunnable::Factory, __IqorUIThreadRunnableFactory, IActivationFactory> {
public:
    static std::u16string_view runtimeClassName() { return qorUIThreadRunnable::factoryClassName(); }
    HRESULT CreateInstance(std::intptr_t function, __IqorUIThreadRunnablePublicNonVirtuals **result) override;
    HRESULT ActivateInstance(IInspectable **instance) override;
};

} // namespace qor_native
