// Kernel-object handles: every waitable or closable object the Win32 stand-ins hand out derives from
// KernelObject, so CloseHandle and WaitForSingleObjectEx work on any of them.
#pragma once

#include "platform/win32/types.h"

class KernelObject {
public:
    KernelObject();
    KernelObject(const KernelObject &) = delete;
    KernelObject &operator=(const KernelObject &) = delete;
    virtual ~KernelObject();

    // Waits until the object is signalled (consuming the signal where the object kind says so) or the time
    // runs out. Returns WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED. INFINITE waits without limit.
    virtual DWORD wait(DWORD milliseconds);
};

// Turns a handle back into its object; null for null or INVALID_HANDLE_VALUE.
KernelObject *kernelObjectFromHandle(HANDLE handle);

// Destroys the object behind the handle. FALSE for a null handle.
BOOL CloseHandle(HANDLE handle);

// Waits on any waitable handle. The alertable flag is accepted and has no effect (no APCs here).
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
