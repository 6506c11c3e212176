#include "platform/win32/handle_table.h"

#include <mutex>
#include <unordered_map>

#include "platform/win32/error_codes.h"
#include "platform/win32/last_error.h"

namespace qor::win32 {
namespace {

// Handle values step by 4 from 0x1000, like kernel handles; 64 bits never wrap in practice, so a value is
// never given out twice.
constexpr uintptr_t kFirstHandle = 0x1000;
constexpr uintptr_t kHandleStep = 4;

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<Win32Object>> objects; // guarded by mutex
    uintptr_t next = kFirstHandle;                                      // guarded by mutex
};

HandleTable& table() {
    static HandleTable* t = new HandleTable; // never destroyed: handles may be closed during exit
    return *t;
}

} // namespace

HANDLE handleInsert(std::shared_ptr<Win32Object> object) {
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    uintptr_t value = t.next;
    t.next += kHandleStep;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Win32Object> handleLookup(HANDLE handle) noexcept {
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool handleClose(HANDLE handle, const ObjectKind* kind) noexcept {
    std::shared_ptr<Win32Object> released;
    {
        HandleTable& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.objects.end())
            return false;
        const Win32Object& object = *it->second;
        if (kind ? object.kind() != *kind : !object.closableByCloseHandle())
            return false;
        released = std::move(it->second);
        t.objects.erase(it);
    }
    // The object (and the file descriptor it owns) goes when the last call using it returns.
    released.reset();
    return true;
}

} // namespace qor::win32

extern "C" BOOL CloseHandle(HANDLE handle) {
    if (!qor::win32::handleClose(handle, nullptr)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
