// The memory device's links to services that other modules own (error slots, the API lock, settings,
// messages, lock objects, thread-local slots, device figures). Each is reached through one function here, so
// that each link has one body to point at the service that provides it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace qor {

inline constexpr uint32_t kMemoryDevice = 9;

// ---- messages for the user (the debug device's report path)
void memoryReportError(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Test surface: where reported texts go (default: the debug device's error report).
using MemoryReportSink = void (*)(const char *text);
void memorySetReportSink(MemoryReportSink sink);

// ---- the device's error slot of the calling thread
void memoryErrorRecord(int32_t code, int32_t severity);
int32_t memoryErrorGetAndClear();
int32_t memoryErrorSeverity();

// ---- settings: an integer or a text from one section; false when the key is missing
bool memorySettingInt(const char *section, const char *key, int32_t *out);
bool memorySettingString(const char *section, const char *key, char *out, size_t capacity);

// ---- the API lock
void memoryApiLockAcquire();
void memoryApiLockRelease();
bool memoryApiLockHeldByCaller();

// ---- lock objects (a timed mutex; a negative time-out waits without limit)
struct MemoryLock;
MemoryLock *memoryLockCreate();
bool memoryLockAcquire(MemoryLock *lock, int32_t timeoutMs);
void memoryLockRelease(MemoryLock *lock);
void memoryLockDestroy(MemoryLock *lock);

// ---- thread-local slots
uint32_t memoryTlsAlloc();
void memoryTlsFree(uint32_t slot);
void *memoryTlsGetValue(uint32_t slot);
void memoryTlsSetValue(uint32_t slot, void *value);

// ---- module state and device facts
bool memoryModuleIsUp();
// Claims (zeroing unless live) / releases the module's state block.
void memoryStateBlockClaim(void *block, size_t size);
void memoryStateBlockRelease(void *block, size_t size);
bool memoryStateBlockIsLive();
int32_t memoryDeviceFreeBytes(); // the device's free-memory figure
void memoryDebuggerBreakIfPresent();

} // namespace qor
