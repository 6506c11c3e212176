/*
 * Turns the timer module's results into the platform's calling style: set and cancel give 0 or 1,
 * with the actual code recorded against the timer device. Property reads are answered by a switch
 * generated from the property list.
 */
#include "core/events/event_timer_entries.h"

#include "core/api/api_errors.h"

namespace {

constexpr int32_t kTimerErrorSeverity = 1;

// A cancel that finds no match yields kTimerErrorNotFound, which is recorded while the caller sees
// 1; success records nothing.
int32_t recordIfFailed(int32_t code) {
    if (code != 0) {
        errorRecord(kDeviceTimer, code, kTimerErrorSeverity);
        return 1;
    }
    return 0;
}

} // namespace

extern "C" int32_t qorTimerCancelTimer(TimerCallback fn, void *userData) {
    return recordIfFailed(timerCancel(fn, userData));
}

// The application's names are the list's numbers.
#define QOR_TIMER_INT(id, Name, source) static_assert(QOR_TIMER_INT_##Name == (id));
#include "core/events/timer_property_list.h"

extern "C" int32_t qorTimerGetInt(int32_t property) {
    switch (property) {
#define QOR_TIMER_INT(id, Name, source)                                                                                \
    case id:                                                                                                           \
        return source;
#define QOR_TIMER_INT_UNNAMED(id, source)                                                                              \
    case id:                                                                                                           \
        return source;
#include "core/events/timer_property_list.h"
    default:
        break;
    }
    // Each listed property returns from inside the switch, so only an unknown number gets here.
    errorRecord(kDeviceTimer, kTimerErrorBadParameter, kTimerErrorSeverity);
    return -1;
}

// Records no error: a null pointer or a time that cannot be converted gives the current offset.
extern "C" int64_t qorTimerGetLocalTimeOffset(int64_t *utcTime) { return timerLocalTimeOffset(utcTime); }

extern "C" int32_t qorTimerSetTimer(uint32_t ms, TimerCallback fn, void *userData) {
    return recordIfFailed(timerSet(ms, fn, userData));
}

void *const qorHighResTimerFunctions[kHighResTimerMemberCount] = {
    reinterpret_cast<void *>(&qorHighResTimerGetNanoseconds),
};
