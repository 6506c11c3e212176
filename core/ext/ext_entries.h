/*
 * Declares the C-linkage entries through which extensions post and register callbacks, report
 * errors, allocate memory, load libraries, register their own tables and cooperate with the
 * platform's threads. An extension normally registers its table first, and its start runs at the
 * first lookup of its name. Status results are not uniform: several entries return 0 for success,
 * while others return an index, a flag or the called function's own value.
 */
#pragma once
// Platform entries 620-647: what extension code needs beyond the ordinary entries. Device numbers below 26
// are built-in devices; a larger number is an extension's name hash, whose error slot its record keeps.
// Argument errors of these entries are recorded on device 0.

#include <cstdint>

#include "core/events/event_callbacks.h"
#include "core/ext/ext_registry.h"

constexpr uint32_t kExtSupportDevice = kDeviceCore;

extern "C" {
int32_t qorExtEnqueueCallback(int32_t device, int32_t callbackId, void *payload, int32_t payloadSize, void *target,
                              bool oneShot, CallbackCompletion completion, void *completionData); // 620
int32_t qorExtIsCallbackRegistered(int32_t device, int32_t callbackId, void *target);             // 621
int32_t qorExtRegisterCallback(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction fn, void *userData,
                               bool onlyOne); // 622
int32_t qorExtRegisterNativeCallback(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction fn,
                                     void *userData, bool onlyOne); // 623
int32_t qorExtRegisterObjectCallback(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction fn,
                                     void *userData, bool onlyOne, void *target); // 624
int32_t qorExtUnregisterCallback(int32_t device, int32_t idCount, int32_t callbackId, CallbackFunction fn,
                                 void *target);                        // 625
int32_t qorExtUnregisterObjectCallbacks(int32_t device, void *target); // 626
// 627 qorExtGetDeviceError and 628 qorExtGetDeviceErrorString are in core/device_errors.h.
int32_t qorExtSetDeviceError(uint32_t device, int32_t code, int32_t severity); // 629
// For blocks from qorExtMallocOS and qorExtReallocOS. Blocks from qorExtGetGlobals belong to the
// registry, which frees them itself.
void qorExtFreeOS(void *address);                                              // 631
int32_t qorExtGetAppVersionMajor();                                            // 632
int32_t qorExtGetAppVersionMinor();                                            // 633
// Null for an unknown hash or an extension registered with a globals size of 0. Otherwise the
// zeroed block exists from just before the extension's start until after its stop.
void *qorExtGetGlobals(uint32_t hash);                                         // 634
int32_t qorExtIsInitialised(uint32_t hash);                                    // 635
int32_t qorExtUnloadLibrary(void *handle);                                     // 636
const char *qorExtGetLibraryErrorString();                                     // 637
void *qorExtGetProcAddress(void *handle, const char *name);                    // 638
void *qorExtLoadLibrary(const char *name);                                     // 639
void *qorExtMallocOS(int32_t size, bool report);                               // 640
void *qorExtReallocOS(void *address, int32_t size, bool report);               // 641
// Returns the new record's index, or -1 when refused. The size is in bytes and covers table and
// flags alike: three 8-byte pointers make 24, and flags, if given, must be as long.
int32_t qorExtRegister(const char *name, const void *table, int32_t size, const void *flags, ExtStartFunction start,
                       ExtStopFunction stop, int32_t globalsSize);                   // 642
int32_t qorExtCallOnUIThreadAsync(void *fn, int32_t argCount, const intptr_t *args); // 643
// A failed call also returns 0, so a function that can return 0 itself needs the error on device 0
// to tell the two apart.
int32_t qorExtCallOnUIThread(void *fn, int32_t argCount, const intptr_t *args);      // 644
// Ends what qorExtBlockingCallBegin started on the same thread; the extension has to pair the two
// itself.
int32_t qorExtBlockingCallEnd();                                                     // 645
int32_t qorExtBlockingCallBegin();                                                   // 646
int32_t qorExtYield(int32_t ms);                                                     // 647
}
