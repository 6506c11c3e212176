// The wrappers between the component-model call convention and the runtime's own code. A wrapper checks the out
// pointer, zeroes the out value, runs the body and stores its result; an exception that leaves the body becomes the
// matching error result and the out value stays zero. A closable object's wrapper refuses a closed object first.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/rt/closable.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/exceptions.h"
#include "platform/rt/string.h"

namespace bridge {

namespace detail {

template <class Out, class Value> void store(Out *out, Value &&value) {
    using V = std::remove_cvref_t<Value>;
    if constexpr (std::is_same_v<V, rt::HString> || requires { value.detach(); }) {
        *out = value.detach(); // a string or a ComPtr hands its reference to the caller
    } else {
        *out = std::forward<Value>(value);
    }
}

} // namespace detail

// A method without an out value.
template <class Body> HRESULT abiCall(Body &&body) noexcept {
    try {
        body();
        return S_OK;
    } catch (...) {
        return rt::hresultFromCurrentException();
    }
}

// A method with an out value: the body returns the value.
template <class Out, class Body> HRESULT abiCall(Out *out, Body &&body) noexcept {
    if (!out)
        return E_POINTER;
    *out = Out{};
    try {
        detail::store(out, body());
        return S_OK;
    } catch (...) {
        *out = Out{};
        return rt::hresultFromCurrentException();
    }
}

template <class Body> HRESULT abiCallOpen(const rt::ClosedFlag &closed, Body &&body) noexcept {
    if (closed.isClosed())
        return RO_E_CLOSED;
    return abiCall(std::forward<Body>(body));
}

template <class Out, class Body> HRESULT abiCallOpen(const rt::ClosedFlag &closed, Out *out, Body &&body) noexcept {
    if (!out)
        return E_POINTER;
    *out = Out{};
    if (closed.isClosed())
        return RO_E_CLOSED;
    return abiCall(out, std::forward<Body>(body));
}

} // namespace bridge
