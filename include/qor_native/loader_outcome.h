// What the loader thread's run came to, for a front end that has waited for the thread to end. A second interface
// of the qorLoader class beside its default one: a front end asks an instance for it with QueryInterface.
#pragma once

#include "platform/rt/unknown.h"

struct __IqorLoaderOutcome : IInspectable {
    static constexpr GUID kIid{0x833E535C, 0xE302, 0x450A, {0x9D, 0xC4, 0x51, 0xE3, 0x8B, 0xA8, 0x23, 0xC6}};
    // E_ILLEGAL_METHOD_CALL until the loader thread of the last Start has ended. Then whether an application's entry
    // was called, and when none was, why in words (a string the caller owns); otherwise a null string.
    virtual HRESULT GetOutcome(bool *applicationRan, HSTRING *reason) = 0;

protected:
    ~__IqorLoaderOutcome() = default;
};
