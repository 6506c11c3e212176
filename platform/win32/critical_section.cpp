/*
 * Builds a recursive lock from a mutex, a condition variable, an owner and a depth. The mutex is
 * held only during a call, not while the section is owned; being owned means a depth above 0.
 * Entering waits for depth 0, and the leave that reaches it wakes one waiter. A section must be
 * initialized before it is entered, and deleted only when no thread uses it.
 */
#include "platform/win32/critical_section.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

struct CriticalSectionImpl {
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner; // guarded by mutex
    uint32_t depth = 0;    // guarded by mutex
};

BOOL InitializeCriticalSectionEx(CRITICAL_SECTION *section, DWORD, DWORD) {
    if (section == nullptr)
        return FALSE;
    section->impl = new (std::nothrow) CriticalSectionImpl;
    return section->impl != nullptr ? TRUE : FALSE;
}

void InitializeCriticalSection(CRITICAL_SECTION *section) { InitializeCriticalSectionEx(section, 0, 0); }

void EnterCriticalSection(CRITICAL_SECTION *section) {
    CriticalSectionImpl *impl = section->impl;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(impl->mutex);
    if (impl->depth > 0 && impl->owner == self) {
        ++impl->depth;
        return;
    }
    // Waiting gives up the mutex, without which the owner could not leave.
    impl->released.wait(lock, [impl] { return impl->depth == 0; });
    impl->owner = self;
    impl->depth = 1;
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION *section) {
    CriticalSectionImpl *impl = section->impl;
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(impl->mutex);
    if (impl->depth > 0 && impl->owner != self)
        return FALSE;
    impl->owner = self;
    ++impl->depth;
    return TRUE;
}

void LeaveCriticalSection(CRITICAL_SECTION *section) {
    CriticalSectionImpl *impl = section->impl;
    std::lock_guard<std::mutex> guard(impl->mutex);
    if (impl->depth == 0 || impl->owner != std::this_thread::get_id())
        return;
    if (--impl->depth == 0) {
        // Enter, enter, leave takes the depth through 1, 2, 1 and does not get here: the owner
        // keeps the section.
        impl->owner = std::thread::id();
        impl->released.notify_one();
    }
}

void DeleteCriticalSection(CRITICAL_SECTION *section) {
    if (section == nullptr)
        return;
    delete section->impl;
    section->impl = nullptr;
}
