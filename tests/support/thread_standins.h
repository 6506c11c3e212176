// Stand-ins of the event queue, the timers and the settings: tests of the thread module and of the pause and yield
// code run over these, so they see only that code's own behaviour.
#pragma once

#include <cstdint>

#include "core/threads/thread_seams.h"

namespace seam::standin {
// Puts the stand-ins in front of the modules' services (true) or takes them away (false).
void use(bool on);
// Control of the stand-ins.
void setSetting(const char *name, int32_t value);
void clearSettings();
void eventsReset();
void setClockOffsetMs(int64_t offset); // moves the millisecond clock forward
int32_t queuedEventCount();
// The stand-ins' functions, also usable directly.
int32_t callbackRegisterForThread(int32_t device, int32_t idCount, int32_t id, CallbackFn fn, void *userData,
                                  bool onlyOne, ThreadRecord *thread);
int32_t callbackPost(int32_t device, int32_t id, const void *payload, int32_t payloadSize, bool oneShot);
int32_t callbackDispatchNow(int32_t device, int32_t id);
void callbackDispatchPending();
bool callbackIsRegistered(int32_t device, int32_t id, ThreadRecord *thread);
bool callbackAnyRegistered(int32_t device, int32_t id);
void callbackDropThread(ThreadRecord *thread);
int64_t timerGetMs();
int32_t timerGetTimeToNext(int64_t now);
bool settingBool(const char *name, bool defaultValue);
int32_t settingInt(const char *name, int32_t defaultValue);
} // namespace seam::standin
