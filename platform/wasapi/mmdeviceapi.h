// The asynchronous activation of an audio interface on a device, as the audio device library offers it (there by
// ordinal 17, here by name): the completion handler the caller gives is called once, on another thread, with the
// operation whose result holds the activated interface.
#pragma once

#include "platform/rt/unknown.h"
#include "platform/win32/types.h"

// Activation parameters; none are offered (the argument must be null).
struct PROPVARIANT;

struct IActivateAudioInterfaceAsyncOperation : IUnknown {
    static constexpr GUID kIid{0x72A22D78, 0xCDE4, 0x431D, {0xB8, 0xCC, 0x84, 0x3A, 0x71, 0x19, 0x9B, 0x6D}};
    // The activation's own result and, when it succeeded, the interface with a reference for the caller.
    virtual HRESULT GetActivateResult(HRESULT *activateResult, IUnknown **activatedInterface) = 0;

protected:
    ~IActivateAudioInterfaceAsyncOperation() = default;
};

struct IActivateAudioInterfaceCompletionHandler : IUnknown {
    static constexpr GUID kIid{0x41D949AB, 0x9862, 0x444A, {0x80, 0xF6, 0xC2, 0x61, 0x33, 0x4D, 0xA5, 0xEB}};
    virtual HRESULT ActivateCompleted(IActivateAudioInterfaceAsyncOperation *operation) = 0;

protected:
    ~IActivateAudioInterfaceCompletionHandler() = default;
};

// Starts activating `iid` (IAudioClient or IAudioClient2) on the device the path names. A failure here means the
// handler is never called; otherwise it is called once, possibly before this returns, and the operation keeps a
// reference to it until then. *operation gets a reference of the caller's own (it may be null).
HRESULT ActivateAudioInterfaceAsync(LPCWSTR deviceInterfacePath, REFIID iid, PROPVARIANT *activationParams,
                                    IActivateAudioInterfaceCompletionHandler *handler,
                                    IActivateAudioInterfaceAsyncOperation **operation);
