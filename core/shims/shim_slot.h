// The slot in which a shim class keeps the one front-end object registered with it. The slot belongs to the class:
// every instance and the class's static getter see the same slot.
//
// Every operation takes the slot's lock, so a fetched object carries its own reference before anyone can release
// the stored one, and two registrations cannot both succeed. The slot empties itself when the last live instance
// of its class goes away (a front end that drops a temporary second instance keeps its registration), and at exit
// the stored object is released and the slot cleared, so nothing that runs later sees a released object.
// References are released outside the lock: a front-end object's release may call back into the runtime.
#pragma once

#include <mutex>
#include <utility>

#include "platform/rt/com_ptr.h"

namespace bridge {

class ShimSlotBase {
public:
    ShimSlotBase();
    virtual void releaseAtExit() = 0;

protected:
    ~ShimSlotBase() = default;
};

template <class I> class ShimSlot final : public ShimSlotBase {
public:
    // False when the slot is occupied; a null object succeeds and stores nothing.
    bool registerObject(I *object) {
        std::lock_guard lock(mutex_);
        if (object_)
            return false;
        if (!object)
            return true;
        object->AddRef();
        object_ = object;
        return true;
    }

    // False when the slot is empty.
    bool unregister() {
        I *old;
        {
            std::lock_guard lock(mutex_);
            if (!object_)
                return false;
            old = std::exchange(object_, nullptr);
        }
        old->Release();
        return true;
    }

    // The stored object with a reference of the caller's own, or null.
    rt::ComPtr<I> get() {
        std::lock_guard lock(mutex_);
        return rt::ComPtr<I>(object_);
    }

    void instanceCreated() {
        std::lock_guard lock(mutex_);
        ++instances_;
    }

    void instanceReleased() {
        I *old = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (--instances_ == 0)
                old = std::exchange(object_, nullptr);
        }
        if (old)
            old->Release();
    }

    void releaseAtExit() override {
        I *old;
        {
            std::lock_guard lock(mutex_);
            old = std::exchange(object_, nullptr);
        }
        if (old)
            old->Release();
    }

private:
    std::mutex mutex_;
    I *object_ = nullptr; // guarded by mutex_
    long instances_ = 0;  // guarded by mutex_
};

} // namespace bridge
