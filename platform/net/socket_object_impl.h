// The members of the socket classes' shared base (socket_object.h), for the file of each socket class, where its
// core is complete; that file instantiates the base for its class.
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "platform/net/socket_object.h"
#include "platform/rt/com_ptr.h"

namespace net::detail {

// Ties the life of a socket object to a core it shares with its helpers: create makes the two
// together, get_Information hands the core to a new information object, and both Close and the
// destructor close it. The core's close can therefore be called more than once and has to allow
// that.
template <class Derived, class Interface, class Core, class Info>
HRESULT SocketObject<Derived, Interface, Core, Info>::create(Interface **object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto core = std::make_shared<Core>();
    auto *made = new (std::nothrow) Derived(core);
    if (!made)
        return E_OUTOFMEMORY;
    // Decided at compile time: a core without setOwner skips the block. The reference is weak
    // because the object owns the core, and a strong one would keep both alive for ever.
    if constexpr (requires(rt::ComPtr<IWeakReference> weak) { core->setOwner(weak); }) {
        rt::ComPtr<IWeakReference> weak;
        made->GetWeakReference(weak.put());
        core->setOwner(weak);
    }
    *object = made;
    return S_OK;
}

template <class Derived, class Interface, class Core, class Info>
HRESULT SocketObject<Derived, Interface, Core, Info>::get_Information(InformationInterface **value) {
    if (!value)
        return E_POINTER;
    // Each call makes a new object that shares only the core, so it does not hold the socket open.
    auto *info = new (std::nothrow) Info(core_);
    *value = info;
    return info ? S_OK : E_OUTOFMEMORY;
}

template <class Derived, class Interface, class Core, class Info>
HRESULT SocketObject<Derived, Interface, Core, Info>::Close() {
    core_->close();
    return S_OK;
}

template <class Derived, class Interface, class Core, class Info>
SocketObject<Derived, Interface, Core, Info>::SocketObject(std::shared_ptr<Core> core) : core_(std::move(core)) {}

template <class Derived, class Interface, class Core, class Info>
SocketObject<Derived, Interface, Core, Info>::~SocketObject() {
    // Closed explicitly because an information object may still share the core, whose own
    // destructor would then run much later.
    core_->close();
}

} // namespace net::detail
