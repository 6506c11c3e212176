// Critical sections (recursive: the owner may enter again and leaves once per enter).
#pragma once

#include "platform/win32/types.h"

struct CriticalSectionImpl;

struct CRITICAL_SECTION {
    CriticalSectionImpl *impl;
};

// Spin count and flags are accepted and have no effect. FALSE when the section cannot be set up.
BOOL InitializeCriticalSectionEx(CRITICAL_SECTION *section, DWORD spinCount, DWORD flags);
void InitializeCriticalSection(CRITICAL_SECTION *section);
void EnterCriticalSection(CRITICAL_SECTION *section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION *section);
// A leave by a thread that does not own the section does nothing.
void LeaveCriticalSection(CRITICAL_SECTION *section);
void DeleteCriticalSection(CRITICAL_SECTION *section);
