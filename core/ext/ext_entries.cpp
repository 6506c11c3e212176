/*
 * Gives extension code a C-callable way into the callback queue, the extension registry, library
 * loading, system memory and thread services. Nearly every entry hands its arguments straight to
 * the core function that does the work, so results and failures are that function's. The entries
 * that add something of their own check sizes, turn results into 0 or 1, attach the calling
 * thread's record, or release the API lock around a wait.
 */
#include "core/ext/ext_entries.h"

#include "core/api/api_errors.h"
#include "core/api/api_lock.h"
#include "core/device/device_core.h"
#include "core/device/device_yield.h"
#include "core/events/event_ui_thread.h"
#include "core/ext/ext_libraries.h"
#include "core/memory/memory_system_alloc.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"

namespace {

// Shared refusal of the two allocation entries: the caller sees the same null as for a failed
// allocation, but with a bad-parameter error recorded.
void *badSize() {
    errorRecord(kExtSupportDevice, kErrorBadParameter, kSeverityNormal);
    return nullptr;
}

} // namespace

extern "C" {

int32_t qorExtEnqueueCallback(int32_t device, int32_t callbackId, void *payload, int32_t payloadSize, void *target,
                              bool oneShot, CallbackCompletion completion, void *completionData) {
    return callbackPost(device, callbackId, payload, payloadSize, target, oneShot, completion, completionData);
}

int32_t qorExtIsCallbackRegistered(int32_t device, int32_t callbackId, void *target) {
    return callbackIsRegistered(device, callbackId, target, nullptr) ? 1 : 0;
}

// Loader-managed threads (the loader thread, the thread extension's threads) get registrations bound to
// them; any other thread's are bound to no thread.
int32_t qorExtRegisterCallback(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction fn, void *userData,
                               bool onlyOne) {
    return callbackRegisterForThread(device, idCount, callbackId, fn, userData, onlyOne, threadGetCurrentRecord());
}

// Unlike the other two registration entries, this one passes no thread record, whichever thread
// calls it.
int32_t qorExtRegisterNativeCallback(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction fn,
                                     void *userData, bool onlyOne) {
    return callbackRegisterInternal(device, idCount, callbackId, fn, userData, onlyOne);
}

// Binds the registration to the target and also to the calling thread's record, if it has one.
int32_t qorExtRegisterObjectCallback(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction fn,
                                     void *userData, bool onlyOne, void *target) {
    return callbackRegisterForTargetAndThread(device, idCount, callbackId, fn, userData, onlyOne, target,
                                              threadGetCurrentRecord());
}

int32_t qorExtUnregisterCallback(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction fn,
                                 void *target) {
    return callbackUnregister(device, idCount, callbackId, fn, target);
}

// The result is 0 whether or not the target had registrations.
int32_t qorExtUnregisterObjectCallbacks(int32_t device, void *target) {
    callbackUnregisterAll(device, target);
    return 0;
}

// For an extension's name hash the registry supplies the error slot; a second name shares the slot
// of its first name's record.
int32_t qorExtSetDeviceError(uint32_t device, int32_t code, int32_t severity) {
    return errorRecord(device, code, severity);
}

void qorExtFreeOS(void *address) { qor::qorFreeOS(address); }

int32_t qorExtGetAppVersionMajor() { return deviceCoreState().appVersionMajor; }

int32_t qorExtGetAppVersionMinor() { return deviceCoreState().appVersionMinor; }

void *qorExtGetGlobals(uint32_t hash) { return extGlobalsByHash(hash); }

// Becomes 1 only after the extension's start has returned successfully, so a call from inside that
// start still reads 0. Each name has its own record, so starting one name does not set the other.
int32_t qorExtIsInitialised(uint32_t hash) { return extIsInitialisedByHash(hash) != 0 ? 1 : 0; }

int32_t qorExtUnloadLibrary(void *handle) { return qorLibraryUnload(handle); }

const char *qorExtGetLibraryErrorString() { return errorGetString(); }

void *qorExtGetProcAddress(void *handle, const char *name) { return qorLibraryGetProcAddress(handle, name); }

void *qorExtLoadLibrary(const char *name) { return qorLibraryLoad(name); }

void *qorExtMallocOS(int32_t size, bool report) {
    // Cast to size_t, a size of -1 would become the largest possible request, so negatives stop
    // here. Zero passes through.
    if (size < 0)
        return badSize();
    return qor::qorMallocOS(static_cast<size_t>(size), report);
}

void *qorExtReallocOS(void *address, int32_t size, bool report) {
    // Refused before the block is touched: the old address stays valid and still belongs to the
    // caller.
    if (size < 0)
        return badSize();
    return qor::qorReallocOS(address, static_cast<size_t>(size), report);
}

// The registry copies table and flags but keeps the name pointer itself, so the name must outlive
// the registration.
int32_t qorExtRegister(const char *name, const void *table, int32_t size, const void *flags, ExtStartFunction start,
                       ExtStopFunction stop, int32_t globalsSize) {
    return extRegistryAdd(name, table, size, flags, start, stop, globalsSize);
}

// Leaves the API lock and the thread's blocked state alone, unlike the synchronous entry, whose
// caller waits.
int32_t qorExtCallOnUIThreadAsync(void *fn, int32_t argCount, const intptr_t *args) {
    return threadCallOnUIThreadArgs(fn, true, argCount, args);
}

int32_t qorExtCallOnUIThread(void *fn, int32_t argCount, const intptr_t *args) {
    // The function is the application's: were the API lock kept while the caller waits, a platform call made
    // with the lock flag inside it would wait on the UI thread for the lock its own caller holds. The waiting
    // thread counts as blocked, so a stop of the world does not wait for it either.
    ApiLockReleaseScope released;
    // Declared after the lock scope and therefore destroyed first: the thread stops counting as
    // blocked before the lock scope ends.
    BlockingSection blocked;
    return threadCallOnUIThreadArgs(fn, false, argCount, args);
}

int32_t qorExtBlockingCallEnd() {
    threadBlockingEnd();
    return 0;
}

int32_t qorExtBlockingCallBegin() {
    threadBlockingBegin();
    return 0;
}

// A thread without a record gets 1 at once, without any wait.
int32_t qorExtYield(int32_t ms) {
    if (threadGetCurrentRecord() == nullptr)
        return 1;
    deviceWaitFor(ms);
    return 0;
}

} // extern "C"
