// A small owner of one operating-system critical section (recursive), and its scope guard. Surface,
// presenter and splash code use them.
#pragma once

#include "platform/win32/critical_section.h"

class CriticalSectionLock {
public:
    CriticalSectionLock();
    ~CriticalSectionLock();
    CriticalSectionLock(const CriticalSectionLock &) = delete;
    CriticalSectionLock &operator=(const CriticalSectionLock &) = delete;

    void enter();
    void leave();
    bool tryEnter();

private:
    CRITICAL_SECTION *section_; // on the heap, initialised with no spin count and no flags
};

class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSectionLock &lock) : lock_(lock) { lock_.enter(); }
    ~CriticalSectionGuard() { lock_.leave(); }
    CriticalSectionGuard(const CriticalSectionGuard &) = delete;
    CriticalSectionGuard &operator=(const CriticalSectionGuard &) = delete;

private:
    CriticalSectionLock &lock_;
};
