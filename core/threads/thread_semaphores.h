#pragma once

// The qorThread extension's semaphore members.

#include <cstdint>
#include <memory>

#include "core/threads/thread_seams.h"

constexpr int32_t kSemaphorePoolSize = 4096;
constexpr int32_t kSemaphoreHandleBase = 6000;
constexpr uint32_t kSemaphoreWaitForever = 0xFFFFFFFFu;

// A slot of the semaphore pool; shared so that a destroy racing a waiter cannot free it under the waiter.
struct SemaphoreRecord {
    std::shared_ptr<void> semaphore; // a system semaphore handle, closed with the last reference
};

int32_t qorThreadSemCreate(int32_t initialCount);
int32_t qorThreadSemDestroy(int32_t handle);
int32_t qorThreadSemWait(int32_t handle, uint32_t timeoutMs);
int32_t qorThreadSemPost(int32_t handle);
int32_t qorThreadSemGetValue(int32_t handle, int32_t *value);

void semaphorePoolClear();
