// The performance counter: a steady clock in ticks of 1/frequency seconds.
#pragma once

#include "platform/win32/types.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER *count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency);
