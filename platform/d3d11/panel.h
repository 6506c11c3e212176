// The panel side of composition: the native interface through which a swap chain is put on the front end's
// swap-chain background panel, and the dispatcher reached through the panel's dependency-object face that runs
// work on the UI thread the panel belongs to.
#pragma once

#include "platform/d3d11/dxgi.h"
#include "platform/rt/unknown.h"

enum CoreDispatcherPriority : std::int32_t {
    CoreDispatcherPriority_Low = -1,
    CoreDispatcherPriority_Normal = 0,
    CoreDispatcherPriority_High = 1,
};

constexpr HRESULT RPC_E_WRONG_THREAD = static_cast<HRESULT>(0x8001010Eu);

struct IDispatchedHandler : IUnknown {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x02, 0x01}};
    virtual HRESULT Invoke() = 0;

protected:
    ~IDispatchedHandler() = default;
};

struct ICoreDispatcher : IInspectable {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x02, 0x02}};
    // Queues the handler (keeping a reference until it has run) and returns at once.
    virtual HRESULT RunAsync(CoreDispatcherPriority priority, IDispatchedHandler *handler) = 0;

protected:
    ~ICoreDispatcher() = default;
};

struct IDependencyObject : IInspectable {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x02, 0x03}};
    virtual HRESULT get_Dispatcher(ICoreDispatcher **dispatcher) = 0;

protected:
    ~IDependencyObject() = default;
};

struct ISwapChainBackgroundPanelNative : IUnknown {
    static constexpr GUID kIid{0x5A1F0C01, 0x3B1E, 0x4C55, {0x9D, 0x10, 0x61, 0x0C, 0x1A, 0x22, 0x02, 0x04}};
    // Must run on the panel's UI thread; elsewhere RPC_E_WRONG_THREAD.
    virtual HRESULT SetSwapChain(IDXGISwapChain1 *swapChain) = 0;

protected:
    ~ISwapChainBackgroundPanelNative() = default;
};
