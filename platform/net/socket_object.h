// What the socket classes share: a core that every call goes to and that Close and the last release close, the
// activation that makes an object over a fresh core (telling the core its owner where it keeps one), and the
// information object read from the same core. The members are defined in socket_object_impl.h, which only the
// file of each socket class includes (its core is complete only there), with an explicit instantiation.
#pragma once

#include <memory>

#include "platform/rt/closable.h"
#include "platform/rt/runtime_class.h"

namespace net::detail {

// The interface an information getter hands out: V for HRESULT (C::*)(V **).
template <class Getter> struct InformationInterfaceOf;
template <class C, class V> struct InformationInterfaceOf<HRESULT (C::*)(V **)> { using type = V; };

// `Core` is default-constructible and has close() (and may have setOwner(weak reference)); `Info` is made from a
// shared_ptr<Core>. Derived makes this base its friend and takes its constructor.
template <class Derived, class Interface, class Core, class Info>
class SocketObject : public rt::RuntimeClass<Derived, Interface, IClosable> {
public:
    using InformationInterface = typename InformationInterfaceOf<decltype(&Interface::get_Information)>::type;

    // Activation of the class.
    static HRESULT create(Interface **object);

    HRESULT get_Information(InformationInterface **value) override;
    HRESULT Close() override;

protected:
    explicit SocketObject(std::shared_ptr<Core> core);
    ~SocketObject() override;

    const std::shared_ptr<Core> core_;
};

} // namespace net::detail
