/*
 * Runs a function through the front end's UI thread dispatcher, or directly on the calling thread
 * when the thread core is not running or the caller has no runtime record. The variadic entries
 * gather their arguments into an array, and threadCallOnUIThreadArgs checks them and picks the
 * route. Failures are recorded and return 0, so the result alone does not tell them from a
 * function that returned 0.
 */
#include "core/events/event_ui_thread.h"

#include <cstdarg>

#include "core/api/api_errors.h"
#include "core/shims/shim_front_end.h"
#include "core/shims/shim_runnable.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_records.h"

namespace {

using Runnable = qor_native::qorUIThreadRunnable;
constexpr uint32_t kUIThreadDevice = kDeviceCore;

int32_t fail(int32_t code) {
    errorRecord(kUIThreadDevice, code, kSeverityNormal);
    return 0;
}

int32_t callDirectly(void *fn, int32_t argCount, const intptr_t *arguments) {
    if (argCount == 0)
        return reinterpret_cast<Runnable::NoArgumentFunction>(fn)();
    // Slots past argCount are passed as zero: with two arguments, a[2] to a[11] are 0.
    intptr_t a[kUIThreadMaxArguments] = {};
    for (int32_t i = 0; i < argCount; ++i)
        a[i] = arguments[i];
    return reinterpret_cast<Runnable::ArgumentFunction>(fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                                                            a[10], a[11]);
}

int32_t callThroughDispatcher(void *fn, bool async, int32_t argCount, const intptr_t *arguments) {
    rt::ComPtr<IFrontEndThreadDispatcher> dispatcher = frontEndObject<IFrontEndThreadDispatcher>();
    if (!dispatcher)
        return fail(kErrorUnavailable);
    auto runnable =
        rt::ComPtr<__IqorUIThreadRunnablePublicNonVirtuals>::attach(new Runnable(reinterpret_cast<intptr_t>(fn)));
    for (int32_t i = 0; i < argCount; ++i)
        if (FAILED(runnable->AddArgument(arguments[i])))
            return fail(kErrorBadParameter);
    // A refusal is the front end's failure: it becomes this call's, never an exception into the caller.
    if (FAILED(dispatcher->RunOnUIThread(runnable.get(), async)))
        return fail(kErrorFailed);
    dispatcher = nullptr;
    // Stays 0 for the caller if Result writes nothing.
    int32_t result = 0;
    runnable->Result(&result);
    return result;
}

int32_t collect(void *fn, bool async, int32_t argCount, va_list list) {
    // Checked before the list is read, since the count alone decides how many values va_arg takes
    // and where they are stored.
    if (argCount < 0 || argCount > kUIThreadMaxArguments)
        return fail(kErrorBadParameter);
    intptr_t arguments[kUIThreadMaxArguments] = {};
    // Each value is read at pointer width, so callers must pass intptr_t-sized arguments; a plain
    // int does not match on a 64-bit build.
    for (int32_t i = 0; i < argCount; ++i)
        arguments[i] = va_arg(list, intptr_t);
    return threadCallOnUIThreadArgs(fn, async, argCount, arguments);
}

} // namespace

int32_t threadCallOnUIThreadArgs(void *fn, bool async, int32_t argCount, const intptr_t *arguments) {
    // The count names the runnable's fixed array: anything else would write past it or read past the caller's.
    if (fn == nullptr || argCount < 0 || argCount > kUIThreadMaxArguments || (argCount > 0 && arguments == nullptr))
        return fail(kErrorBadParameter);
    if (threadCoreRunning() && threadGetCurrentRecord() != nullptr)
        return callThroughDispatcher(fn, async, argCount, arguments);
    // The async flag has no effect here: the function has finished by the time this returns.
    return callDirectly(fn, argCount, arguments);
}

int32_t threadCallOnUIThread(void *fn, int32_t argCount, ...) {
    va_list list;
    va_start(list, argCount);
    int32_t result = collect(fn, false, argCount, list);
    va_end(list);
    return result;
}

int32_t threadCallOnUIThreadAsync(void *fn, int32_t argCount, ...) {
    va_list list;
    va_start(list, argCount);
    int32_t result = collect(fn, true, argCount, list);
    va_end(list);
    return result;
}
