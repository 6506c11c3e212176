#pragma once
// Kernel-object handles of the Win32 stand-ins. A HANDLE is an opaque number that names an entry of one
// process-wide table; values are never reused, so a stale or forged handle is refused instead of reaching
// freed memory. Each object kind derives from Win32Object; an object lives while its handle is open or a
// call is still using it.

#include <memory>

#include "platform/win32/win32_types.h"

namespace qor::win32 {

enum class ObjectKind { File, FindSearch, Other };

class Win32Object {
public:
    virtual ~Win32Object() = default;
    virtual ObjectKind kind() const noexcept = 0;
    // Whether CloseHandle may close this object (find searches are closed only by FindClose).
    virtual bool closableByCloseHandle() const noexcept { return true; }
};

// Registers the object and returns its new handle (never null nor INVALID_HANDLE_VALUE).
HANDLE handleInsert(std::shared_ptr<Win32Object> object);

// The object behind an open handle, or null.
std::shared_ptr<Win32Object> handleLookup(HANDLE handle) noexcept;

// The object behind an open handle when it is of the kind, else null.
template <class T> std::shared_ptr<T> handleLookupAs(HANDLE handle, ObjectKind kind) noexcept {
    auto object = handleLookup(handle);
    if (!object || object->kind() != kind)
        return nullptr;
    return std::static_pointer_cast<T>(object);
}

// Closes the handle when it names an object of the kind (any object that CloseHandle may close when kind
// is null); the object is released outside the table's lock. False when the handle was not closed.
bool handleClose(HANDLE handle, const ObjectKind* kind) noexcept;

} // namespace qor::win32

extern "C" {
BOOL CloseHandle(HANDLE handle);
}
