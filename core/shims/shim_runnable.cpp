// The UI-thread runnable's run, arguments and result.
#include "core/shims/shim_runnable.h"

namespace qor_native {

// Once there is an argument, all twelve array entries are passed, the unused ones as zero: after
// adding 5 and 7 the call is f(5, 7, 0, ..., 0). An exception from the function becomes an error
// result and leaves result_ as it was.
HRESULT qorUIThreadRunnable::Run() {
    return bridge::abiCall([this] {
        std::int32_t r;
        if (count_ == 0) {
            r = reinterpret_cast<NoArgumentFunction>(function_)();
        } else {
            const std::intptr_t *a = arguments_;
            r = reinterpret_cast<ArgumentFunction>(function_)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
                                                              a[9], a[10], a[11]);
        }
        // Pairs with the acquire load in Result: a thread that reads this value also sees what the
        // function wrote before returning.
        result_.store(r, std::memory_order_release);
    });
}

HRESULT qorUIThreadRunnable::AddArgument(std::intptr_t value) {
    return bridge::abiCall([this, value] {
        // The argument array is fixed; a thirteenth argument would write past it.
        if (count_ >= kMaxArguments)
            throw rt::InvalidArgumentException("too many runnable arguments");
        arguments_[count_++] = value;
    });
}

// Gives 0 until a run has stored its value, so 0 alone does not prove that the function ran.
HRESULT qorUIThreadRunnable::Result(std::int32_t *value) {
    return bridge::abiCall(value, [this] { return result_.load(std::memory_order_acquire); });
}

HRESULT qorUIThreadRunnable::Factory::CreateInstance(std::intptr_t function,
                                                     __IqorUIThreadRunnablePublicNonVirtuals **result) {
    return bridge::abiCall(result, [function] {
        // Running a null function would jump to address 0.
        if (function == 0)
            throw rt::InvalidArgumentException("null runnable function");
        return rt::ComPtr<__IqorUIThreadRunnablePublicNonVirtuals>::attach(new qorUIThreadRunnable(function));
    });
}

// A runnable needs a function address, so creation without one is refused. The lambda names its
// return type because it has no return statement to deduce it from.
HRESULT qorUIThreadRunnable::Factory::ActivateInstance(IInspectable **instance) {
    return bridge::abiCall(instance, []() -> rt::ComPtr<IInspectable> { throw rt::NotImplementedException(); });
}

} // namespace qor_native
