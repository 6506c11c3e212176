#pragma once
// File and search objects behind kernel-object handles. The handle is a KernelObject (handle.h), so
// CloseHandle closes it like any other; the state it carries is shared, so a call still using the object
// when another thread closes the handle finishes on valid state, and the file is released after it.

#include <memory>

#include "platform/win32/handle.h"
#include "platform/win32/win32_types.h"

namespace qor::win32 {

enum class ObjectKind { File, FindSearch, Other };

class Win32Object {
public:
    virtual ~Win32Object() = default;
    virtual ObjectKind kind() const noexcept = 0;
};

// Wraps the object in a new kernel object and returns its handle.
HANDLE handleInsert(std::shared_ptr<Win32Object> object);

// The object behind an open handle made by handleInsert, or null (for any other value, without touching it).
std::shared_ptr<Win32Object> handleLookup(HANDLE handle) noexcept;

// The object behind an open handle when it is of the kind, else null.
template <class T> std::shared_ptr<T> handleLookupAs(HANDLE handle, ObjectKind kind) noexcept {
    auto object = handleLookup(handle);
    if (!object || object->kind() != kind)
        return nullptr;
    return std::static_pointer_cast<T>(object);
}

// Closes the handle when it was made by handleInsert for an object of the kind. False otherwise.
bool handleClose(HANDLE handle, ObjectKind kind) noexcept;

} // namespace qor::win32
