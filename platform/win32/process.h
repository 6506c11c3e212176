// The calling process.
#pragma once

#include "platform/win32/types.h"

DWORD GetCurrentProcessId();
// True when a tracer is attached to the process (its TracerPid is not 0).
BOOL IsDebuggerPresent();
// Parses the TracerPid field out of a status text; 0 when the field is missing or not a number.
long tracerPidFromStatusText(const char *text);
