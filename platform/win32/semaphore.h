// Counting semaphores (CreateSemaphoreExW family). Timed waits run on a steady clock, so a change of the
// wall clock never shortens or lengthens a wait.
#pragma once

#include "platform/win32/handle.h"

// Returns null when the counts are invalid (initial < 0, maximum <= 0 or initial > maximum).
// Attributes and name are accepted and ignored (no named objects in a Store app's process).
HANDLE CreateSemaphoreExW(void *attributes, LONG initialCount, LONG maximumCount, LPCWSTR name, DWORD flags,
                          DWORD desiredAccess);

// Adds releaseCount signals. Fails (FALSE, count unchanged) when the count would pass the maximum or
// releaseCount is not positive. previousCount, when given, receives the count before the release.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG *previousCount);

// Stand-in extras the runtime uses where the platform would need a loop of zero-time waits.
// Takes one signal if one is there; never blocks.
bool SemaphoreTryTake(HANDLE semaphore);
// Takes every pending signal; returns how many there were.
LONG SemaphoreDrain(HANDLE semaphore);
// True when at least one signal is pending; takes nothing.
bool SemaphoreHoldsSignal(HANDLE semaphore);
// Waits up to milliseconds (INFINITE: without limit) for one signal. True when one was taken.
bool SemaphoreTake(HANDLE semaphore, DWORD milliseconds);
