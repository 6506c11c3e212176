#include "platform/win32/handle_table.h"

#include <mutex>
#include <unordered_map>

namespace qor::win32 {
namespace {

struct Carriers {
    std::mutex mutex;
    std::unordered_map<const KernelObject *, std::shared_ptr<Win32Object>> objects; // guarded by mutex
};

Carriers &carriers() {
    static Carriers *c = new Carriers; // never destroyed: handles may be closed during exit
    return *c;
}

// The kernel object a handle points at; it leaves the table when CloseHandle destroys it.
class Carrier final : public KernelObject {
public:
    ~Carrier() override {
        std::shared_ptr<Win32Object> released;
        {
            Carriers &c = carriers();
            std::lock_guard lock(c.mutex);
            auto it = c.objects.find(this);
            if (it != c.objects.end()) {
                released = std::move(it->second);
                c.objects.erase(it);
            }
        }
        // The object goes outside the lock, once the last call still using it returns.
    }
};

} // namespace

HANDLE handleInsert(std::shared_ptr<Win32Object> object) {
    HANDLE handle = static_cast<KernelObject *>(new Carrier); // owned by the kernel-object registry from here
    try {
        Carriers &c = carriers();
        std::lock_guard lock(c.mutex);
        c.objects.emplace(static_cast<const KernelObject *>(handle), std::move(object));
    } catch (...) {
        CloseHandle(handle); // leaves the registry the way it came in
        throw;
    }
    return handle;
}

std::shared_ptr<Win32Object> handleLookup(HANDLE handle) noexcept {
    Carriers &c = carriers();
    std::lock_guard lock(c.mutex);
    // Compared as an address only: a foreign value is never dereferenced.
    auto it = c.objects.find(static_cast<const KernelObject *>(handle));
    return it == c.objects.end() ? nullptr : it->second;
}

bool handleClose(HANDLE handle, ObjectKind kind) noexcept {
    auto object = handleLookup(handle);
    if (!object || object->kind() != kind)
        return false;
    object.reset();
    return CloseHandle(handle) != FALSE;
}

} // namespace qor::win32
