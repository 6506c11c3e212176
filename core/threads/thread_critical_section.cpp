/*
 * Wraps a heap-allocated Windows critical section, which must not move once initialised.
 */
#include "core/threads/thread_critical_section.h"

#include <new>

CriticalSectionLock::CriticalSectionLock() : section_(new CRITICAL_SECTION) {
    // The destructor does not run when a constructor throws, so the memory is released here.
    if (!InitializeCriticalSectionEx(section_, 0, 0)) {
        delete section_;
        throw std::bad_alloc();
    }
}

CriticalSectionLock::~CriticalSectionLock() {
    DeleteCriticalSection(section_);
    delete section_;
}

void CriticalSectionLock::enter() { EnterCriticalSection(section_); }

void CriticalSectionLock::leave() { LeaveCriticalSection(section_); }

bool CriticalSectionLock::tryEnter() { return TryEnterCriticalSection(section_) != 0; }
