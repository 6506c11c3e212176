// The one way a built-in service extension calls the front end's service object. Every member of a service
// extension that needs the front end wraps its whole body in serviceCall, which:
//
//   - fetches the object registered for interface I (the slot the service's shim class fills), with a reference
//     of its own;
//   - with no object registered: returns the failure value, calls nothing and records nothing;
//   - runs the body with the object; a front-end call that failed raises a platform exception
//     (rt::throwIfFailed), and that or any other exception ends the body: the failure value is returned and
//     error 6 (failed) is recorded on the extension's slot, so no front-end failure unwinds into the
//     application's code;
//   - lets ThreadExitException pass: a thread that is being ended inside the body (a yield, a locked call) still
//     unwinds to its outermost frame;
//   - releases the object before it returns, whatever the outcome.
//
//     return serviceCall<IFrontEndCamera>(kCameraHash, int32_t{-1}, [&](IFrontEndCamera &camera) {
//         int32_t value = 0;
//         rt::throwIfFailed(camera.GetProperty(property, &value));
//         return value;
//     });
//
// The result type is the failure value's: give it typed (int32_t{1}, static_cast<Record *>(nullptr)). The body
// returns anything convertible to it.
//
// A second form hands the failure to a handler instead of recording error 6: the handler gets the message of a
// platform exception, or an empty text for any other exception, and the call returns the failure value (or
// what the handler returns, when it returns something). It is for members that report a front-end failure
// their own way:
//
//     serviceCall<IFrontEndStore>(int32_t{0}, body, [](std::string_view message) { reportError(1, message); });
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/api/api_errors.h"
#include "core/api/api_thread_exit.h"
#include "core/shims/shim_front_end.h"
#include "platform/rt/exceptions.h"

namespace service {

namespace detail {

// Runs the body with the registered object. True when it ran to its end; false when it ended in an exception,
// whose message (empty for one that is not a platform exception) lands in `message`. No object: false with
// `ran` false.
template <class I, class R, class Body> bool runWithObject(Body &body, R &result, bool &ran, std::string &message) {
    rt::ComPtr<I> object = frontEndObject<I>();
    ran = static_cast<bool>(object);
    if (!object)
        return false;
    try {
        result = static_cast<R>(body(*object));
        return true;
    } catch (const ThreadExitException &) {
        throw;
    } catch (const rt::PlatformException &e) {
        message = e.what();
    } catch (...) {
        message.clear();
    }
    return false;
}

} // namespace detail

// The member's value, or the failure value: with no object, or with error 6 on `extensionHash` after an
// exception.
template <class I, class R, class Body>
requires std::invocable<Body &, I &> R serviceCall(uint32_t extensionHash, R failureValue, Body &&body) {
    R result = failureValue;
    bool ran = false;
    std::string message;
    if (detail::runWithObject<I>(body, result, ran, message))
        return result;
    if (ran)
        errorRecord(extensionHash, kErrorFailed, kSeverityNormal);
    return failureValue;
}

// The same, the failure's message going to onFailure(std::string_view) instead of error 6.
template <class I, class R, class Body, class OnFailure>
requires std::invocable<Body &, I &> && std::invocable<OnFailure &, std::string_view>
    R serviceCall(R failureValue, Body &&body, OnFailure &&onFailure) {
    R result = failureValue;
    bool ran = false;
    std::string message;
    if (detail::runWithObject<I>(body, result, ran, message))
        return result;
    if (!ran)
        return failureValue;
    if constexpr (std::is_void_v<std::invoke_result_t<OnFailure &, std::string_view>>) {
        onFailure(std::string_view(message));
        return failureValue;
    } else {
        return static_cast<R>(onFailure(std::string_view(message)));
    }
}

} // namespace service
