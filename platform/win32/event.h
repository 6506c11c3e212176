// Event objects: manual-reset (stays signalled until reset, releases every waiter) or auto-reset (one waiter
// takes the signal). Waited on with WaitForSingleObjectEx.
#pragma once

#include "platform/win32/handle.h"

constexpr DWORD CREATE_EVENT_MANUAL_RESET = 0x1;
constexpr DWORD CREATE_EVENT_INITIAL_SET = 0x2;

HANDLE CreateEventExW(void *attributes, LPCWSTR name, DWORD flags, DWORD desiredAccess);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
