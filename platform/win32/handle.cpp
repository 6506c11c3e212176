/*
 * Tracks kernel objects in a registry of live addresses: constructing a KernelObject enters it,
 * and CloseHandle removes and deletes it. Objects must therefore be created with new.
 */
#include "platform/win32/handle.h"

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace {

// Live objects, so that closing a handle twice (or closing garbage) fails instead of freeing twice.
struct HandleRegistry {
    std::mutex mutex;
    std::unordered_set<const KernelObject *> live;
};

HandleRegistry &registry() {
    static HandleRegistry *instance = new HandleRegistry; // never destroyed: handles may outlive statics
    return *instance;
}

bool isPseudoHandle(HANDLE handle) { return handle == nullptr || reinterpret_cast<intptr_t>(handle) == -1; }

} // namespace

KernelObject::KernelObject() {
    std::lock_guard<std::mutex> guard(registry().mutex);
    registry().live.insert(this);
}

KernelObject::~KernelObject() = default;

// Object kinds that do not override this cannot be waited on.
DWORD KernelObject::wait(DWORD) { return WAIT_FAILED; }

KernelObject *kernelObjectFromHandle(HANDLE handle) {
    if (isPseudoHandle(handle))
        return nullptr;
    return static_cast<KernelObject *>(handle);
}

BOOL CloseHandle(HANDLE handle) {
    if (isPseudoHandle(handle))
        return FALSE;
    KernelObject *object = static_cast<KernelObject *>(handle);
    {
        std::lock_guard<std::mutex> guard(registry().mutex);
        // Erasing claims the object: of two threads closing one handle, one deletes it and the
        // other gets FALSE. The delete waits until the lock is released, because a destructor that
        // closes another handle would lock this non-recursive mutex again.
        if (registry().live.erase(object) == 0)
            return FALSE;
    }
    delete object;
    return TRUE;
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL) {
    KernelObject *object = kernelObjectFromHandle(handle);
    if (object == nullptr)
        return WAIT_FAILED;
    return object->wait(milliseconds);
}
