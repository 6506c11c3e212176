// The qorTest extension: lets a test application reach internal services of the runtime (configuration
// store, event queue and registrations) and exercise the callback and UI-thread machinery. Its callbacks use
// the extension's name hash as their device number; its errors go to the extension's error slot.
#pragma once

#include <cstdint>

#include "core/events/event_callbacks.h"
#include "core/ext/ext_registry.h"

inline constexpr int kTestExtensionMemberCount = 32;
inline constexpr uint32_t kTestExtensionHash = extNameHash("qorTest");
// The echo's native callback key and user data.
inline constexpr int32_t kTestEchoDevice = 200;
inline constexpr int32_t kTestEchoIdCount = 108;
inline constexpr int32_t kTestEchoCallbackId = 100;
inline constexpr intptr_t kTestEchoUserData = 0x1234567;
inline constexpr int64_t kTestEchoWaitMs = 1000;
inline constexpr int32_t kTestEchoYieldMs = 10;

// The member table in its order, for the extension registry.
extern void *const kTestExtensionMembers[kTestExtensionMemberCount];
int32_t qorTestExtensionStart(); // returns 0
void qorTestExtensionStop();     // nothing to stop

using TestMarshalledFunction = int32_t (*)(intptr_t, intptr_t, intptr_t, intptr_t);

extern "C" {
int32_t qorTestRegister(int32_t callbackId, CallbackFunction fn, void *userData); // 0
int32_t qorTestUnregister(int32_t callbackId, CallbackFunction fn);               // 1
int32_t qorTestGetError();                                                        // 3
int32_t qorTestReturnOne();                                                       // 7
int32_t qorTestCallMarshalled(TestMarshalledFunction fn, intptr_t base, intptr_t a1, intptr_t a2, intptr_t a3,
                              intptr_t a4, intptr_t a5, intptr_t a6);       // 13
int32_t qorTestQueueCallback();                                             // 14
int32_t qorTestRunOnMainThread(void *fn, bool async, int32_t a, int32_t b); // 18
bool qorTestCallbackEcho();                                                 // 21
}
