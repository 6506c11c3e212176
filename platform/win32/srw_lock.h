// Slim reader/writer locks: statically initialisable, not recursive, shared or exclusive.
#pragma once

#include "platform/win32/types.h"

struct SrwLockImpl;

struct SRWLOCK {
    SrwLockImpl* impl;  // created on first use
};

#define SRWLOCK_INIT {nullptr}

void InitializeSRWLock(SRWLOCK* lock);
void AcquireSRWLockExclusive(SRWLOCK* lock);
void ReleaseSRWLockExclusive(SRWLOCK* lock);
void AcquireSRWLockShared(SRWLOCK* lock);
void ReleaseSRWLockShared(SRWLOCK* lock);
BOOL TryAcquireSRWLockExclusive(SRWLOCK* lock);
BOOL TryAcquireSRWLockShared(SRWLOCK* lock);
