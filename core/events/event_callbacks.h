#pragma once
// Event callbacks and the event queue: the application (or the runtime itself) registers a function for a
// (device, callback id) key; devices and front-end threads post events for a key; every runtime thread that
// registered the key gets its own copy of the event in the global queue and runs its callbacks for it in its
// next yield, with the API lock released.

#include "core/api/api_application_call.h"
#include "core/api/api_device_numbers.h"
#include "core/api/api_module_state.h"
#include "core/api/api_modules.h"
#include "core/events/event_seams.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

struct ThreadRecord;

// A callback registered without a target object: result = fn(payload, userData).
using CallbackFunction = int32_t (*)(void *payload, void *userData);
// A callback registered with a target object is called as fn(target, payload, userData); it is stored as a
// CallbackFunction and called through this shape.
using CallbackTargetFunction = int32_t (*)(void *target, void *payload, void *userData);
// The socket device's targets are its handles, and its callbacks take them as integers (qorSocket).
using CallbackHandleFunction = int32_t (*)(intptr_t handle, void *payload, void *userData);
// Runs once per posted event, after the last addressee ran its callbacks or the event was dropped.
using CallbackCompletion = void (*)(int32_t device, int32_t callbackId, void *payload, void *target, int32_t lastResult,
                                    void *completionData);

constexpr uint32_t kCallbacksModuleBit = kModuleCallbacks;
constexpr uint32_t kCallbacksStateBlock = kBlockCallbacks;
constexpr int32_t kCallbackBucketCount = 128;
constexpr int32_t kCallbackLocalCopies = 10;
constexpr int32_t kCallbackFlagOneShot = 2;
constexpr int32_t kCallbackSizeFieldBase = 24;
constexpr uint8_t kCallbackFreedFill = 0xDD;

constexpr int32_t kSocketCallbackIdCount = 5;

enum CallbackError : int32_t {
    kCallbackErrorBadParameter = kErrorBadParameter,
    kCallbackErrorAlreadyRegistered = 3,
    kCallbackErrorNotFound = kErrorNotFound,
    kCallbackErrorUnavailable = kErrorUnavailable,
};

struct CallbackRegistration {
    int32_t device;
    int32_t callbackId;
    CallbackFunction function;
    void *target; // null: any target
    void *userData;
    int32_t internal; // 1: made by the runtime for itself
    CallbackRegistration *next;
    ThreadRecord *thread; // null for internal registrations and those made on threads the runtime does not know
};

struct CallbackEventShare;

struct CallbackEvent {
    void *payload;
    int32_t payloadSize;
    void *target;
    CallbackCompletion completion;
    void *completionData;
    int32_t flags;
    int32_t sizeField; // payload size + 24
    int32_t device;
    int32_t callbackId;
    int64_t timestamp;
    ThreadRecord *addressee;
    CallbackEvent *next;
    // Copies of one event queued for several threads share their completion, so it runs once.
    CallbackEventShare *share;

    void Init(int32_t device, int32_t callbackId);
};

// Bucket of a key, in 32-bit unsigned arithmetic.
constexpr uint32_t callbackBucketOf(uint32_t device, uint32_t callbackId) {
    return (((device * 20077u + 12345u) ^ (callbackId * 20077u + 12345u)) >> 10) & 0x7fu;
}

// Posts an event for a key. A payload of a positive size is copied into each queued copy, so the poster may
// reuse it at once. A payload of size 0 is not copied: every callback gets the poster's pointer itself, and the
// poster keeps what it points to valid until the event has been dispatched or dropped (its completion tells).
int32_t callbackPost(int32_t device, int32_t callbackId, const void *payload, int32_t payloadSize, void *target,
                     bool oneShot, CallbackCompletion completion, void *completionData);
int32_t callbackQueue(CallbackEvent *event);
int32_t callbackDispatch(CallbackEvent *event, int32_t *result);
void callbackDispatchPending();

int32_t callbackRegister(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction function, void *userData,
                         bool onlyOne);
int32_t callbackRegisterForTarget(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction function,
                                  void *userData, bool onlyOne, void *target);
int32_t callbackRegisterForThread(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction function,
                                  void *userData, bool onlyOne, ThreadRecord *thread);
int32_t callbackRegisterForTargetAndThread(int32_t device, int32_t idCount, int32_t callbackId,
                                           CallbackFunction function, void *userData, bool onlyOne, void *target,
                                           ThreadRecord *thread);
int32_t callbackRegisterInternal(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction function,
                                 void *userData, bool onlyOne);
int32_t callbackUnregister(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction function,
                           void *target);
void callbackUnregisterAll(int32_t device, void *target);
bool callbackIsRegistered(int32_t device, int32_t callbackId, void *target, ThreadRecord *thread);
void callbackRemoveAll();
void callbackDropThread(ThreadRecord *thread);

int32_t callbackModuleStart();
void callbackModuleStop();

// Socket device helpers (device 12, 5 ids).
int32_t callbackSocketRegister(int32_t callbackId, CallbackFunction function, void *userData);
int32_t callbackSocketUnregister(int32_t callbackId, CallbackFunction function);
int32_t callbackSocketSetForHandle(int32_t socketHandle, int32_t callbackId, CallbackFunction function, void *userData);

// Whether the calling thread holds the event-queue lock (for the checks that nothing wakes under it).
bool callbackQueueLockHeldByCurrentThread();
