/*
 * Connects the memory device to the API layer's error slots, lock and module state, and implements
 * timed locks and per-thread slots itself. Message paths, settings, names and the free-bytes
 * figure arrive as pointers held in atomics; until one is set, calls fall back to a default such
 * as a dropped message, a missing setting or 0. Slot reads try a one-entry thread-local copy
 * before the thread's map, so code that changes the map must keep that copy in step.
 */
#include "core/memory/memory_seams.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <unordered_map>

#include "core/api/api_errors.h"
#include "core/api/api_lock.h"
#include "core/api/api_module_state.h"
#include "core/api/api_modules.h"
#include "core/text/str_format.h"
#include "platform/win32/process.h"

namespace qor {

namespace {

constexpr size_t kReportCapacity = 2048; // at most 2047 characters of text

std::atomic<MemoryReportSink> g_sink{nullptr};
std::atomic<MemoryReportSink> g_reportPath{nullptr};
std::atomic<const MemorySettingReaders *> g_settings{nullptr};
std::atomic<MemoryFreeBytesSource> g_freeBytes{nullptr};
constexpr MemorySettingNames kNoNames{"", "", "", "", "", ""};
std::atomic<const MemorySettingNames *> g_names{&kNoNames};
// Readers get no capacity and may fill the 256 bytes the header promises them, so this must not
// drop below that.
constexpr size_t kSettingTextSize = 256;

std::atomic<uint32_t> g_tlsCounter{0};
thread_local std::unordered_map<uint32_t, void *> t_tls;

void cacheSlot(uint32_t slot, void *value) {
    memory_tls_detail::tCachedSlot = slot;
    memory_tls_detail::tCachedValue = value;
}

} // namespace

struct MemoryLock {
    std::timed_mutex mutex;
};

void memoryReportError(const char *format, ...) {
    // Each pointer is loaded once, so the null test and the call see the same value even if
    // another thread swaps it.
    MemoryReportSink sink = g_sink.load();
    if (sink == nullptr)
        sink = g_reportPath.load();
    if (sink == nullptr)
        return;
    char text[kReportCapacity];
    va_list args;
    va_start(args, format);
    strFormatListN(text, sizeof text, format, args);
    va_end(args);
    // The text lives in this stack frame, so a sink that keeps it past the call must copy it.
    sink(text);
}

void memorySetReportPath(MemoryReportSink report) { g_reportPath.store(report); }

void memorySetReportSink(MemoryReportSink sink) { g_sink.store(sink); }

void memorySetSettingReaders(const MemorySettingReaders *readers) { g_settings.store(readers); }

// Null becomes the empty names, so memorySettingNames can dereference without a test.
void memorySetSettingNames(const MemorySettingNames *names) { g_names.store(names != nullptr ? names : &kNoNames); }

const MemorySettingNames &memorySettingNames() { return *g_names.load(); }

void memorySetFreeBytesSource(MemoryFreeBytesSource source) { g_freeBytes.store(source); }

void memoryErrorRecord(int32_t code, int32_t severity) { errorRecord(kDeviceMemory, code, severity); }

int32_t memoryErrorGetAndClear() { return errorGetAndClear(kDeviceMemory); }

int32_t memoryErrorSeverity() { return errorPeek(kDeviceMemory).severity; }

bool memorySettingInt(const char *section, const char *key, int32_t *out) {
    const MemorySettingReaders *readers = g_settings.load();
    return readers != nullptr && readers->readInt(section, key, out);
}

bool memorySettingString(const char *section, const char *key, char *out, size_t capacity) {
    const MemorySettingReaders *readers = g_settings.load();
    char text[kSettingTextSize];
    if (readers == nullptr || !readers->readString(section, key, text))
        return false;
    // Cuts the text to fit: capacity 4 turns 12345 into 123 and a terminator, and the result is
    // still true. Capacity 0 writes nothing.
    if (capacity > 0) {
        size_t n = 0;
        while (n + 1 < capacity && text[n] != '\0') {
            out[n] = text[n];
            ++n;
        }
        out[n] = '\0';
    }
    return true;
}

void memoryApiLockAcquire() { apiLockAcquire(); }

void memoryApiLockRelease() { apiLockRelease(); }

bool memoryApiLockHeldByCaller() { return apiLockHeldByCurrentThread(); }

// Lock objects and thread-local slots of the memory device's own: the thread module's sit above this room.
MemoryLock *memoryLockCreate() { return new (std::nothrow) MemoryLock; }

// The mutex is not recursive: a thread that holds the lock must not acquire it again, and the same
// thread must release it.
bool memoryLockAcquire(MemoryLock *lock, int32_t timeoutMs) {
    if (timeoutMs < 0) {
        lock->mutex.lock();
        return true;
    }
    if (timeoutMs == 0)
        return lock->mutex.try_lock();
    return lock->mutex.try_lock_for(std::chrono::milliseconds(timeoutMs));
}

void memoryLockRelease(MemoryLock *lock) { lock->mutex.unlock(); }

void memoryLockDestroy(MemoryLock *lock) { delete lock; }

uint32_t memoryTlsAlloc() { return g_tlsCounter.fetch_add(1); }

QOR_TLS_FAST thread_local constinit uint32_t memory_tls_detail::tCachedSlot = memory_tls_detail::kNoSlot;
QOR_TLS_FAST thread_local constinit void *memory_tls_detail::tCachedValue = nullptr;

// Erases the calling thread's entry only. The copy has to go as well, or the next read of this
// slot would still return the old value.
void memoryTlsFree(uint32_t slot) {
    t_tls.erase(slot);
    if (memory_tls_detail::tCachedSlot == slot)
        cacheSlot(memory_tls_detail::kNoSlot, nullptr);
}

void *memory_tls_detail::lookUp(uint32_t slot) {
    auto it = t_tls.find(slot);
    void *value = it == t_tls.end() ? nullptr : it->second;
    // A missing entry is cached as null too, so repeated reads of a slot this thread never set
    // skip the map.
    cacheSlot(slot, value);
    return value;
}

void memoryTlsSetValue(uint32_t slot, void *value) {
    t_tls[slot] = value;
    cacheSlot(slot, value);
}

bool memoryModuleIsUp() { return deviceModuleIsUp(kModuleMemory); }

void memoryStateBlockClaim(void *block, size_t size) { moduleStateClaim(kBlockLoaderHeap, block, size); }

void memoryStateBlockRelease(void *block, size_t size) { moduleStateRelease(kBlockLoaderHeap, block, size); }

bool memoryStateBlockIsLive() { return moduleStateIsLive(kBlockLoaderHeap); }

int32_t memoryDeviceFreeBytes() {
    MemoryFreeBytesSource source = g_freeBytes.load();
    return source != nullptr ? source() : 0;
}

void memoryDebuggerBreakIfPresent() {
    // With no debugger to catch it, the breakpoint would raise an exception in the process itself.
    if (IsDebuggerPresent())
        __asm__ volatile("int3");
}

} // namespace qor
