/*
 * Translates failures both ways: a result code becomes the exception type matching it, and the
 * exception being handled becomes a code again.
 */
#include "platform/rt/exceptions.h"

#include <new>

namespace rt {

PlatformException::PlatformException(HRESULT hr, std::string message) : hr_(hr), message_(std::move(message)) {
    if (message_.empty()) {
        static const char kDigits[] = "0123456789ABCDEF";
        std::uint32_t v = static_cast<std::uint32_t>(hr);
        message_ = "HRESULT 0x";
        // Takes the highest four bits first and keeps leading zeros, so 0x80070057 gives "HRESULT
        // 0x80070057".
        for (int shift = 28; shift >= 0; shift -= 4)
            message_ += kDigits[(v >> shift) & 0xF];
    }
}

void throwHResult(HRESULT hr) {
    switch (hr) {
    case E_NOTIMPL:
        throw NotImplementedException();
    case E_INVALIDARG:
        throw InvalidArgumentException();
    case E_OUTOFMEMORY:
        throw OutOfMemoryException();
    case E_ACCESSDENIED:
        throw AccessDeniedException();
    case RO_E_CLOSED:
        throw ObjectDisposedException();
    case REGDB_E_CLASSNOTREG:
        throw ClassNotRegisteredException();
    default:
        // The code travels in the exception, so hresultFromCurrentException gives back the same
        // failure. Success codes would land here too; throwIfFailed filters them out.
        throw COMException(hr);
    }
}

void throwIfFailed(HRESULT hr) {
    if (FAILED(hr))
        throwHResult(hr);
}

HRESULT hresultFromCurrentException() noexcept {
    try {
        // Rethrows so the handlers below can sort it by type; with no exception being handled,
        // this ends the program through std::terminate.
        throw;
    } catch (const PlatformException &e) {
        // An exception that carries a success code must still reach the caller as a failure.
        return FAILED(e.hresult()) ? e.hresult() : E_FAIL;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace rt
