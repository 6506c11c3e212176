/*
 * Supplies process services: error reports, settings, locks, thread-local values and a module-up
 * flag. Reports go to an installed sink or to stderr. Settings live in one map under case-folded
 * keys, and the integer reader goes through the string reader, so both see the same stored text.
 * The API lock records its holder, while the separately created locks leave ownership to their
 * callers. The error slot and the TLS values belong to the calling thread and need no lock.
 */
#include "core/memory_seams.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace qor {

namespace {

constexpr size_t kReportCapacity = 2048;   // at most 2047 characters of text

std::atomic<MemoryReportSink> g_sink{nullptr};

struct ErrorSlot {
    int32_t code;
    int32_t severity;
};
thread_local ErrorSlot t_errorSlot{0, 0};

// Settings: guarded by g_settingsLock.
std::mutex g_settingsLock;
std::map<std::string, std::string>& settings() {
    static std::map<std::string, std::string> values;
    return values;
}
// Folds ASCII letters only, so lookups ignore case. The newline keeps the two parts apart: ("ab",
// "c") and ("a", "bc") would otherwise share the key "abc".
std::string foldedKey(const char* section, const char* key) {
    std::string k;
    for (const char* p = section; *p; ++p) k += static_cast<char>((*p >= 'A' && *p <= 'Z') ? *p + 32 : *p);
    k += '\n';
    for (const char* p = key; *p; ++p) k += static_cast<char>((*p >= 'A' && *p <= 'Z') ? *p + 32 : *p);
    return k;
}

// The API lock: knows its holder; only the holder releases it.
std::timed_mutex g_apiLock;
std::atomic<std::thread::id> g_apiHolder{};

std::atomic<uint32_t> g_tlsCounter{0};
thread_local std::unordered_map<uint32_t, void*> t_tls;

std::atomic<bool> g_moduleUp{false};

// The word must be lowercase, as only the text is folded. A text shorter than the word fails at
// its NUL, before any read past the end.
bool startsWithFolded(const char* text, const char* word) {
    for (; *word; ++word, ++text) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != *word) return false;
    }
    return true;
}

}  // namespace

struct MemoryLock {
    std::timed_mutex mutex;
};

void memoryReportError(const char* format, ...) {
    char text[kReportCapacity];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Loaded once, so a sink cleared between the test and the call cannot lead to a call through
    // null.
    MemoryReportSink sink = g_sink.load();
    if (sink != nullptr) {
        sink(text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

void memorySetReportSink(MemoryReportSink sink) { g_sink.store(sink); }

void memoryErrorRecord(int32_t code, int32_t severity) { t_errorSlot = {code, severity}; }

// Clears the code but leaves the severity, which memoryErrorSeverity can still read afterwards.
int32_t memoryErrorGetAndClear() {
    int32_t code = t_errorSlot.code;
    t_errorSlot.code = 0;
    return code;
}

int32_t memoryErrorSeverity() { return t_errorSlot.severity; }

bool memorySettingString(const char* section, const char* key, char* out, size_t capacity) {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    auto it = settings().find(foldedKey(section, key));
    if (it == settings().end()) return false;
    if (capacity > 0) {
        // Keeps one byte for the NUL: a capacity of 4 stores "abcdef" as "abc" and still returns
        // true. A capacity of 0 only tests whether the setting exists.
        size_t n = it->second.size() < capacity - 1 ? it->second.size() : capacity - 1;
        std::memcpy(out, it->second.data(), n);
        out[n] = '\0';
    }
    return true;
}

bool memorySettingInt(const char* section, const char* key, int32_t* out) {
    char text[256];
    if (!memorySettingString(section, key, text, sizeof text)) return false;
    // The words match as prefixes, so "online" also gives 1.
    if (startsWithFolded(text, "true") || startsWithFolded(text, "on")) {
        *out = 1;
    } else if (startsWithFolded(text, "false") || startsWithFolded(text, "off")) {
        *out = 0;
    } else {
        *out = static_cast<int32_t>(std::strtoll(text, nullptr, 0));
    }
    return true;
}

void memorySettingsSet(const char* section, const char* key, const char* value) {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    settings()[foldedKey(section, key)] = value;
}

void memorySettingsClear() {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    settings().clear();
}

// The mutex is not recursive: a thread that already holds it must not call this again.
void memoryApiLockAcquire() {
    g_apiLock.lock();
    g_apiHolder.store(std::this_thread::get_id());
}

void memoryApiLockRelease() {
    if (g_apiHolder.load() != std::this_thread::get_id()) return;
    // Cleared while the mutex is still held; after the unlock this store could wipe out the id of
    // the next holder.
    g_apiHolder.store(std::thread::id{});
    g_apiLock.unlock();
}

bool memoryApiLockHeldByCaller() { return g_apiHolder.load() == std::this_thread::get_id(); }

MemoryLock* memoryLockCreate() { return new (std::nothrow) MemoryLock; }

// A negative timeout waits without limit, 0 tries once, and a positive one waits up to that many
// milliseconds.
bool memoryLockAcquire(MemoryLock* lock, int32_t timeoutMs) {
    if (timeoutMs < 0) {
        lock->mutex.lock();
        return true;
    }
    if (timeoutMs == 0) return lock->mutex.try_lock();
    return lock->mutex.try_lock_for(std::chrono::milliseconds(timeoutMs));
}

void memoryLockRelease(MemoryLock* lock) { lock->mutex.unlock(); }

void memoryLockDestroy(MemoryLock* lock) { delete lock; }

uint32_t memoryTlsAlloc() { return g_tlsCounter.fetch_add(1); }

// Erases only the calling thread's value. Slot numbers come from a rising counter, not from freed
// slots.
void memoryTlsFree(uint32_t slot) { t_tls.erase(slot); }

void* memoryTlsGetValue(uint32_t slot) {
    auto it = t_tls.find(slot);
    return it == t_tls.end() ? nullptr : it->second;
}

void memoryTlsSetValue(uint32_t slot, void* value) { t_tls[slot] = value; }

bool memoryModuleIsUp() { return g_moduleUp.load(); }

void memoryModuleSetUp(bool up) { g_moduleUp.store(up); }

int32_t memoryDeviceFreeBytes() { return 0; }

void memoryDebuggerBreakIfPresent() {}

}  // namespace qor
