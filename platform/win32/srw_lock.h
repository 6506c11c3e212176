// Slim reader/writer locks: statically initialisable, not recursive, shared or exclusive. Nothing to free.
#pragma once

#include <atomic>

#include "platform/win32/types.h"

struct SRWLOCK {
    std::atomic<int32_t> state; // 0 free, -1 held exclusively, n > 0 held by n readers
};

#define SRWLOCK_INIT                                                                                                   \
    {}

void InitializeSRWLock(SRWLOCK *lock);
void AcquireSRWLockExclusive(SRWLOCK *lock);
void ReleaseSRWLockExclusive(SRWLOCK *lock);
void AcquireSRWLockShared(SRWLOCK *lock);
void ReleaseSRWLockShared(SRWLOCK *lock);
BOOL TryAcquireSRWLockExclusive(SRWLOCK *lock);
BOOL TryAcquireSRWLockShared(SRWLOCK *lock);
