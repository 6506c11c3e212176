// Platform entries of the memory device (device 9).
#pragma once

#include <cstdint>

#include "core/api/api_errors.h"
#include "core/memory/memory_heaps.h"
#include "qor/memory_properties.h"

extern "C" {

// C linkage leaves these names unmangled and rules out overloading, which is why each base variant
// carries a name of its own.
void qorFree(void *address);       // 482
void qorFreeBase(void *address);   // 483
// The signed 32-bit size caps one request at 2147483647 bytes. A negative value becomes huge once
// it is converted to the size_t that the heap engine takes: -1 turns into SIZE_MAX.
void *qorMalloc(int32_t size);     // 516
void *qorMallocBase(int32_t size); // 517
// 518 qorMemoryGetError and 519 qorMemoryGetErrorString are the shared error entries (core/api/api_errors.h).
int32_t qorMemoryGetInt(int32_t property);                                // 520
int32_t qorMemoryGetUserAllocator(qor::qorMemoryUserAllocator *out);      // 521
void *qorMemoryGetHeapBase(int32_t index);                                // 522
int32_t qorMemoryHeapCreate(int32_t index);                               // 523
int32_t qorMemoryHeapDestroy(int32_t index, bool checkEmpty);             // 524
int32_t qorMemorySetInt(int32_t property, int32_t value);                 // 525
int32_t qorMemorySetUserAllocator(const qor::qorMemoryUserAllocator *in); // 526
void *qorRealloc(void *address, int32_t size);                            // 540
void *qorReallocBase(void *address, int32_t size);                        // 541
}
