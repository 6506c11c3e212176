/*
 * Builds the table through which a test application drives the runtime's configuration, callback
 * and UI-thread services. Some slots hold those services themselves, some hold wrappers that fill
 * in the extension's name hash as the device, and the rest return fixed answers. The echo test is
 * the one sequence with state: it registers a native callback and dispatches to it on the UI
 * thread, while the calling thread waits on an atomic flag and then has the callback removed.
 */
#include "core/ext/ext_test_extension.h"

#include <atomic>

#include "core/api/api_clock.h"
#include "core/api/api_errors.h"
#include "core/config/config_parser.h"
#include "core/config/config_store.h"
#include "core/device/device_yield.h"
#include "core/events/event_ui_thread.h"
#include "core/ext/ext_entries.h"
#include "core/threads/thread_records.h"

namespace {

constexpr int32_t kTestIdCount = 1;
constexpr int32_t kMarshalledNoFunction = -2;
constexpr int32_t kMarshalledBadAddresses = -3;

// Written on the UI thread, read on the calling thread.
std::atomic<bool> gEchoed{false};

int32_t returnZero() { return 0; }
int32_t returnOne() { return 1; }
bool returnFalse() { return false; }
void doNothing() {}

// The user data comes back only when the running thread has no thread record; on a thread that has
// one the answer is 0, which the echo test takes as failure. The value 0x1234567 fits in 32 bits,
// so the narrowing loses nothing.
int32_t echoCallback(void *, void *userData) {
    gEchoed.store(true);
    return threadGetCurrentRecord() == nullptr ? static_cast<int32_t>(reinterpret_cast<intptr_t>(userData)) : 0;
}

// Must run on the UI thread, since the callback judges the thread it is dispatched on. A failed
// dispatch gives -1, which can't be mistaken for the expected user data.
int32_t echoSetUp() {
    qorExtRegisterNativeCallback(kTestEchoDevice, kTestEchoIdCount, kTestEchoCallbackId, echoCallback,
                                 reinterpret_cast<void *>(kTestEchoUserData), false);
    CallbackEvent event;
    event.Init(kTestEchoDevice, kTestEchoCallbackId);
    int32_t result = 0;
    return callbackDispatch(&event, &result) == 0 ? result : -1;
}

int32_t echoCleanUp() {
    return qorExtUnregisterCallback(kTestEchoDevice, kTestEchoIdCount, kTestEchoCallbackId, echoCallback, nullptr);
}

template <class F> void *member(F f) { return reinterpret_cast<void *>(f); }

} // namespace

int32_t qorTestExtensionStart() { return 0; }
void qorTestExtensionStop() {}

extern "C" int32_t qorTestRegister(int32_t callbackId, CallbackFunction fn, void *userData) {
    return qorExtRegisterCallback(static_cast<int32_t>(kTestExtensionHash), kTestIdCount, callbackId, fn, userData,
                                  false);
}

extern "C" int32_t qorTestUnregister(int32_t callbackId, CallbackFunction fn) {
    return qorExtUnregisterCallback(static_cast<int32_t>(kTestExtensionHash), kTestIdCount, callbackId, fn, nullptr);
}

extern "C" int32_t qorTestGetError() { return errorGetAndClear(kTestExtensionHash); }

extern "C" int32_t qorTestReturnOne() { return 1; }

// Checks that consecutive addresses arrived intact before calling fn with the first four. With
// base 100, a1 to a6 must be 101 to 106, and fn then gets 100, 101, 102 and 103. The two negative
// codes tell a null function from a bad sequence.
extern "C" int32_t qorTestCallMarshalled(TestMarshalledFunction fn, intptr_t base, intptr_t a1, intptr_t a2,
                                         intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6) {
    if (fn == nullptr)
        return kMarshalledNoFunction;
    const intptr_t after[] = {a1, a2, a3, a4, a5, a6};
    for (int i = 0; i < 6; ++i)
        if (after[i] != base + i + 1)
            return kMarshalledBadAddresses;
    return callbackInvokeApplication(fn, base, base + 1, base + 2, base + 3);
}

extern "C" int32_t qorTestQueueCallback() {
    CallbackEvent event;
    event.Init(static_cast<int32_t>(kTestExtensionHash), 0);
    return callbackQueue(&event);
}

// The asynchronous form returns 0 without waiting, so fn's own result is available from the
// synchronous form alone.
extern "C" int32_t qorTestRunOnMainThread(void *fn, bool async, int32_t a, int32_t b) {
    if (async) {
        threadCallOnUIThreadAsync(fn, 2, intptr_t{a}, intptr_t{b});
        return 0;
    }
    return threadCallOnUIThread(fn, 2, intptr_t{a}, intptr_t{b});
}

extern "C" bool qorTestCallbackEcho() {
    // Cleared before the set-up, because the callback may set it during that call; a later clear
    // would wipe out the echo and run the wait to its limit.
    gEchoed.store(false);
    int32_t setUp = threadCallOnUIThread(member(echoSetUp), 0);
    const int64_t start = qorTimerGetMs();
    // The wait ends on the echo, on a quit request or after 1000 ms, yielding 10 ms at a time. The
    // clean-up below runs in all three cases, and the result depends on the set-up's answer, not
    // on the flag.
    while (!gEchoed.load() && !qorDeviceCheckQuitRequest() && qorTimerGetMs() - start <= kTestEchoWaitMs)
        qorDeviceYield(kTestEchoYieldMs);
    threadCallOnUIThread(member(echoCleanUp), 0);
    return setUp == kTestEchoUserData;
}

// A member's position is its number for the application, so entries can't be reordered or dropped;
// a slot without real work still needs a function there.
void *const kTestExtensionMembers[kTestExtensionMemberCount] = {
    member(qorTestRegister),           // 0
    member(qorTestUnregister),         // 1
    member(returnZero),                // 2
    member(qorTestGetError),           // 3
    member(configSetValue),            // 4
    member(callbackQueue),             // 5
    member(callbackDispatch),          // 6
    member(qorTestReturnOne),          // 7
    member(configParseFile),           // 8
    member(callbackDispatchPending),   // 9
    member(callbackRegister),          // 10
    member(callbackUnregister),        // 11
    member(callbackRegisterForTarget), // 12
    member(qorTestCallMarshalled),     // 13
    member(qorTestQueueCallback),      // 14
    member(returnFalse),               // 15
    member(returnFalse),               // 16
    member(returnFalse),               // 17
    member(qorTestRunOnMainThread),    // 18
    member(returnFalse),               // 19
    member(doNothing),                 // 20
    member(qorTestCallbackEcho),       // 21
    member(returnZero),                // 22
    member(returnOne),                 // 23
    member(doNothing),                 // 24
    member(doNothing),                 // 25
    member(returnZero),                // 26
    member(returnZero),                // 27
    member(returnOne),                 // 28
    member(returnOne),                 // 29
    member(returnOne),                 // 30
    member(returnOne),                 // 31
};
