// The platform exception family and its translation to and from result codes.
#pragma once

#include <exception>
#include <string>

#include "platform/rt/hresult.h"

namespace rt {

class PlatformException : public std::exception {
public:
    explicit PlatformException(HRESULT hr, std::string message = {});
    HRESULT hresult() const noexcept { return hr_; }
    const char *what() const noexcept override { return message_.c_str(); }

private:
    HRESULT hr_;
    std::string message_;
};

class NotImplementedException : public PlatformException {
public:
    explicit NotImplementedException(std::string message = {}) : PlatformException(E_NOTIMPL, std::move(message)) {}
};

class InvalidArgumentException : public PlatformException {
public:
    explicit InvalidArgumentException(std::string message = {}) : PlatformException(E_INVALIDARG, std::move(message)) {}
};

class OutOfMemoryException : public PlatformException {
public:
    explicit OutOfMemoryException(std::string message = {}) : PlatformException(E_OUTOFMEMORY, std::move(message)) {}
};

class AccessDeniedException : public PlatformException {
public:
    explicit AccessDeniedException(std::string message = {}) : PlatformException(E_ACCESSDENIED, std::move(message)) {}
};

class ObjectDisposedException : public PlatformException {
public:
    explicit ObjectDisposedException(std::string message = {}) : PlatformException(RO_E_CLOSED, std::move(message)) {}
};

class ClassNotRegisteredException : public PlatformException {
public:
    explicit ClassNotRegisteredException(std::string message = {})
        : PlatformException(REGDB_E_CLASSNOTREG, std::move(message)) {}
};

// Any other failure code.
class COMException : public PlatformException {
public:
    explicit COMException(HRESULT hr, std::string message = {}) : PlatformException(hr, std::move(message)) {}
};

// Raises the exception that matches a failed code; does nothing for a success code.
void throwIfFailed(HRESULT hr);
[[noreturn]] void throwHResult(HRESULT hr);

// Call inside a catch block: the code of the exception being handled. A platform exception gives its own code,
// std::bad_alloc gives E_OUTOFMEMORY, anything else E_FAIL.
HRESULT hresultFromCurrentException() noexcept;

} // namespace rt
