// Waiting on an address (the WaitOnAddress family): a thread sleeps while a word still holds the value it
// saw, and another thread that changed the word wakes one or all sleepers. The word itself is the only
// storage; locks built on a single atomic word use it for their contended path.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

// Sleeps while *address equals *compareAddress, for at most milliseconds (INFINITE: no limit). Returns TRUE at
// once when the values differ, and TRUE after a wake, which may be spurious: callers check the word again.
// On time-out returns FALSE with ERROR_TIMEOUT. Only 4-byte words are waited on here; any other size fails at
// once with ERROR_INVALID_PARAMETER.
BOOL WaitOnAddress(volatile void *address, void *compareAddress, size_t addressSize, DWORD milliseconds);
// Wakes one / every thread sleeping on the address; nothing when none sleeps.
void WakeByAddressSingle(void *address);
void WakeByAddressAll(void *address);
