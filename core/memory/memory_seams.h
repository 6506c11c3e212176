// The memory device's links to services that other modules own (error slots, the API lock, settings,
// messages, lock objects, thread-local slots, device figures). Each is reached through one function here, so
// that each link has one body to point at the service that provides it. The settings, the messages and the
// device's free-memory figure belong to rooms above this one, which hand their functions in when their modules
// start (the configuration, the debug device and the device core).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/api/api_thread_local.h"

namespace qor {

// ---- messages for the user (the debug device's report path)
void memoryReportError(const char *format, ...) __attribute__((format(printf, 1, 2)));
using MemoryReportSink = void (*)(const char *text);
// The debug device's report, handed in by its module start (null: no report path, messages are dropped).
void memorySetReportPath(MemoryReportSink report);
// Test surface: where reported texts go instead of the report path (null: the report path again).
void memorySetReportSink(MemoryReportSink sink);

// ---- what the configuration hands in (null: every setting is missing)
struct MemorySettingReaders {
    bool (*readInt)(const char *section, const char *key, int32_t *out);
    // out holds 256 bytes
    bool (*readString)(const char *section, const char *key, char *out);
};
void memorySetSettingReaders(const MemorySettingReaders *readers);
// The names of the memory settings, from the configuration's list of settings: handed in by its module start and
// kept after its stop (they are constants). Until then every name is empty.
struct MemorySettingNames {
    const char *section;         // where the settings are read
    const char *fallbackSection; // where a heap setting that section lacks is read next
    const char *noMsgOnFail;     // read from section only
    const char *size;            // heap 0's size when its numbered setting is missing; heap 0's name in messages
    const char *sizeSeries;      // heap n's size: the pattern with n for its "%d"
    const char *flagsSeries;     // heap n's flags, likewise
};
void memorySetSettingNames(const MemorySettingNames *names);
const MemorySettingNames &memorySettingNames();

// ---- what the device core hands in: the device's free-memory figure (null: 0)
using MemoryFreeBytesSource = int32_t (*)();
void memorySetFreeBytesSource(MemoryFreeBytesSource source);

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
namespace memory_tls_detail {
// The value of the slot this thread used last (its allocator record, asked for on every allocation), beside
// the thread's map of all its slots. Slot numbers come from a counter and are never reused, so the copy can
// only ever answer for its own slot; kNoSlot, which the counter never reaches, means no copy.
inline constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
QOR_TLS_FAST extern thread_local constinit uint32_t tCachedSlot;
QOR_TLS_FAST extern thread_local constinit void *tCachedValue;
void *lookUp(uint32_t slot); // reads the map and caches the answer
} // namespace memory_tls_detail

uint32_t memoryTlsAlloc();
void memoryTlsFree(uint32_t slot);
inline void *memoryTlsGetValue(uint32_t slot) {
    if (slot == memory_tls_detail::tCachedSlot)
        return memory_tls_detail::tCachedValue;
    return memory_tls_detail::lookUp(slot);
}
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
