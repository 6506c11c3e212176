// The front end's objects as runtime code reaches them: one slot per front-end interface, filled by the shim class
// of that interface (bridge/) and read by the room that uses the object.
#pragma once

#include "core/shims/shim_slot.h"
#include "platform/rt/com_ptr.h"
#include "qor_native/front_end.h"

// The slot of interface I. Created once and never destroyed: the loader thread is never joined and may still look
// a slot up while the process exits.
template <class I> bridge::ShimSlot<I> &frontEndSlot() {
    static auto *slot = new bridge::ShimSlot<I>;
    return *slot;
}

// The registered object for I with a reference of the caller's own, or null.
template <class I> rt::ComPtr<I> frontEndObject() { return frontEndSlot<I>().get(); }
